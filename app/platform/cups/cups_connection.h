// One connection to the CUPS server and the few IPP requests the spooler makes on it.
// Every failure is a SpoolerError whose text names the spooler call and the server's reason.
#pragma once

#include "platform/spooler.h"

#include <cups/cups.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vornel::platform::cups {

// Owns one IPP message, a request being built or a server's response; ippDelete frees it.
struct IppDelete {
    void operator()(ipp_t* ipp) const { ippDelete(ipp); }
};
using IppMessage = std::unique_ptr<ipp_t, IppDelete>;

// The attributes of one printer or job group of an IPP response (or of the whole response
// when it describes one object). Shares the response, so copies are cheap.
class IppResponse {
  public:
    explicit IppResponse(IppMessage response);

    ipp_attribute_t* find(const std::string& name) const;
    std::string text(const std::string& name) const;                // first value, or empty
    std::vector<std::string> texts(const std::string& name) const;  // every value
    int integer(const std::string& name, int fallback) const;
    bool boolean(const std::string& name, bool fallback) const;
    // One entry per printer or job group, in the server's order.
    std::vector<IppResponse> groups() const;

  private:
    IppResponse(std::shared_ptr<ipp_t> response, std::map<std::string, ipp_attribute_t*> attrs);

    std::shared_ptr<ipp_t> response_;
    std::map<std::string, ipp_attribute_t*> attrs_;
};

class Connection {
  public:
    // server as for make_cups_spooler; call names the spooler call in failure texts.
    Connection(const std::string& server, const char* call);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    http_t* http() const { return http_; }

    IppResponse printer_attributes(const std::string& printer,
                                   const std::vector<const char*>& attrs, const char* call);
    IppResponse printers(const std::vector<const char*>& attrs, const char* call);
    IppResponse jobs(const std::string& printer, const char* which, int limit,
                     const std::vector<const char*>& attrs);
    // Nothing when the server does not know the job.
    std::optional<IppResponse> job_attributes(const std::string& printer, std::int64_t job_id,
                                              const std::vector<const char*>& attrs);
    // The user's default destination (LPDEST/PRINTER, lpoptions, the server's default), else
    // the first queue of the server's list; SpoolerError when there is no queue at all.
    std::string default_destination(const char* call);
    // Creates a job that waits for its document; returns its id.
    int create_job(const std::string& printer, const std::string& title,
                   const std::vector<std::pair<std::string, std::string>>& options,
                   const char* call);

  private:
    // Sends the request; nothing when not_found is given and the server answers "not found".
    IppMessage send(IppMessage request, const char* call, bool* not_found = nullptr);

    http_t* http_ = nullptr;
};

// "ipp://localhost/printers/<name>" with the name encoded.
std::string printer_uri(const std::string& printer, const char* call);
std::string decode_uri_component(const std::string& text);

}  // namespace vornel::platform::cups
