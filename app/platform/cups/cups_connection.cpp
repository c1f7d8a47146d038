/*
 * Speaks IPP to a CUPS server over a single http connection. resolve turns the server setting into
 * a host and port, and Connection opens it with time-outs. Each request method builds a message
 * with new_request and the add_ helpers and hands it to send, which turns a failing status into a
 * SpoolerError. IppResponse indexes a response's attributes by name and leaves out the operation
 * group; groups() splits the response into one view per printer or job. Every view shares one
 * ipp_t through a shared_ptr, so its attribute pointers stay valid while any view lives.
 */
#include "platform/cups/cups_connection.h"

#include <fmt/format.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace vornel::platform::cups {

namespace {

// Connecting to the server, and every request on the connection, gives up after this long,
// so a server that hangs cannot hold a print or a printer check for ever.
constexpr int CONNECT_TIMEOUT_MS = 10000;
// Applied by httpSetTimeout once the connection is open, so it bounds each request rather than the
// connect.
constexpr double REQUEST_TIMEOUT_S = 30.0;

// Port 0 marks a host that is a local socket path, not a network name.
struct ServerAddress {
    std::string host;
    int port = 0;
};

// Empty text means the client's configured server and port, and a leading '/' means a socket path.
// Otherwise a trailing ":digits" splits off the port: "print.local:8631" gives host "print.local"
// and port 8631, while "print.local:" or "host:ab" keep the whole text with ippPort().
ServerAddress resolve(const std::string& server) {
    if (server.empty()) return {cupsServer(), ippPort()};
    if (server.front() == '/') return {server, 0};
    const auto colon = server.rfind(':');
    if (colon != std::string::npos && colon + 1 < server.size() &&
        server.find_first_not_of("0123456789", colon + 1) == std::string::npos) {
        return {server.substr(0, colon), std::stoi(server.substr(colon + 1))};
    }
    return {server, ippPort()};
}

// Every request names the asking user through cupsUser().
IppMessage new_request(ipp_op_t op) {
    IppMessage request(ippNewRequest(op));
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 cupsUser());
    return request;
}

// One keyword attribute carrying every name of attrs, in order.
void add_requested(const IppMessage& request, const std::vector<const char*>& attrs) {
    ippAddStrings(request.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                  static_cast<int>(attrs.size()), nullptr, attrs.data());
}

void add_printer_uri(const IppMessage& request, const std::string& printer, const char* call) {
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                 printer_uri(printer, call).c_str());
}

}  // namespace

// A null response, which send returns for "not found", becomes an empty message, so the accessors
// and groups() find nothing instead of dereferencing null. emplace keeps the first attribute of a
// name, so in a response of several groups this view sees the first group's values.
IppResponse::IppResponse(IppMessage response)
    : response_(response ? std::shared_ptr<ipp_t>(std::move(response))
                         : std::shared_ptr<ipp_t>(IppMessage(ippNew()))) {
    for (ipp_attribute_t* a = ippFirstAttribute(response_.get()); a;
         a = ippNextAttribute(response_.get())) {
        const char* name = ippGetName(a);
        if (name == nullptr || ippGetGroupTag(a) == IPP_TAG_OPERATION) continue;
        attrs_.emplace(name, a);
    }
}

// Used by groups() so each view shares the parent's message instead of owning a copy.
IppResponse::IppResponse(std::shared_ptr<ipp_t> response,
                         std::map<std::string, ipp_attribute_t*> attrs)
    : response_(std::move(response)), attrs_(std::move(attrs)) {}

ipp_attribute_t* IppResponse::find(const std::string& name) const {
    auto it = attrs_.find(name);
    return it == attrs_.end() ? nullptr : it->second;
}

// Empty when the attribute is missing, has no values, or ippGetString yields no string for its
// first value.
std::string IppResponse::text(const std::string& name) const {
    ipp_attribute_t* a = find(name);
    if (a == nullptr || ippGetCount(a) < 1) return {};
    const char* value = ippGetString(a, 0, nullptr);
    return value ? value : "";
}

std::vector<std::string> IppResponse::texts(const std::string& name) const {
    std::vector<std::string> out;
    ipp_attribute_t* a = find(name);
    if (a == nullptr) return out;
    for (int i = 0; i < ippGetCount(a); ++i) {
        const char* value = ippGetString(a, i, nullptr);
        if (value) out.emplace_back(value);
    }
    return out;
}

// Only integer and enum values count; for example, a "job-id" of any other tag returns the
// fallback, which create_job then reports as no job id.
int IppResponse::integer(const std::string& name, int fallback) const {
    ipp_attribute_t* a = find(name);
    if (a == nullptr || ippGetCount(a) < 1) return fallback;
    const ipp_tag_t tag = ippGetValueTag(a);
    if (tag != IPP_TAG_INTEGER && tag != IPP_TAG_ENUM) return fallback;
    return ippGetInteger(a, 0);
}

bool IppResponse::boolean(const std::string& name, bool fallback) const {
    ipp_attribute_t* a = find(name);
    if (a == nullptr || ippGetCount(a) < 1 || ippGetValueTag(a) != IPP_TAG_BOOLEAN) return fallback;
    return ippGetBoolean(a, 0) != 0;
}

// Walks the whole message again rather than using attrs_. Operation attributes, then printer A's
// attributes, a separator, then printer B's give two views, A then B. Back-to-back separators
// yield no empty view because flush skips an empty map.
std::vector<IppResponse> IppResponse::groups() const {
    std::vector<IppResponse> out;
    std::map<std::string, ipp_attribute_t*> current;
    auto flush = [&] {
        if (!current.empty()) out.push_back(IppResponse(response_, std::move(current)));
        current.clear();
    };
    for (ipp_attribute_t* a = ippFirstAttribute(response_.get()); a;
         a = ippNextAttribute(response_.get())) {
        const char* name = ippGetName(a);
        const ipp_tag_t group = ippGetGroupTag(a);
        if (name == nullptr || group == IPP_TAG_ZERO) {  // the separator between groups
            flush();
            continue;
        }
        if (group == IPP_TAG_OPERATION) continue;
        current.emplace(name, a);
    }
    flush();
    return out;
}

// Connects blocking, giving up after CONNECT_TIMEOUT_MS; resolve has already chosen the host and
// port.
Connection::Connection(const std::string& server, const char* call) {
    const ServerAddress address = resolve(server);
    http_ = httpConnect2(address.host.c_str(), address.port, nullptr, AF_UNSPEC, cupsEncryption(),
                         1, CONNECT_TIMEOUT_MS, nullptr);
    if (http_ == nullptr) {
        // errno is saved at once, before formatting can change it; when it is zero, CUPS's own
        // last error text is used instead.
        const int err = errno;
        throw SpoolerError(fmt::format(
            "{}: cannot reach the print server {}: {}", call,
            address.port ? fmt::format("{}:{}", address.host, address.port) : address.host,
            err ? std::strerror(err) : cupsLastErrorString()));
    }
    // Set after connecting, so every later cupsDoRequest on http_ gives up after REQUEST_TIMEOUT_S
    // seconds.
    httpSetTimeout(http_, REQUEST_TIMEOUT_S, nullptr, nullptr);
}

Connection::~Connection() {
    if (http_) httpClose(http_);
}

IppMessage Connection::send(IppMessage request, const char* call, bool* not_found) {
    // cupsDoRequest frees the request, whatever the outcome.
    IppMessage response(cupsDoRequest(http_, request.release(), "/"));
    // Without a response there is no status in a message, so the status of the failed exchange
    // comes from cupsLastError.
    const ipp_status_t status = response ? ippGetStatusCode(response.get()) : cupsLastError();
    // Statuses up to OK_EVENTS_COMPLETE form IPP's successful range.
    if (response && status <= IPP_STATUS_OK_EVENTS_COMPLETE) return response;
    // "Not found" is an empty answer only for callers that pass not_found; the null return becomes
    // an empty IppResponse.
    if (not_found && status == IPP_STATUS_ERROR_NOT_FOUND) {
        *not_found = true;
        return nullptr;
    }
    // CUPS's message is preferred; when it is null or empty, the standard text for the status
    // stands in.
    const char* message = cupsLastErrorString();
    throw SpoolerError(
        fmt::format("{}: {}", call, message && *message ? message : ippErrorString(status)));
}

IppResponse Connection::printer_attributes(const std::string& printer,
                                           const std::vector<const char*>& attrs,
                                           const char* call) {
    IppMessage request = new_request(IPP_OP_GET_PRINTER_ATTRIBUTES);
    add_printer_uri(request, printer, call);
    add_requested(request, attrs);
    return IppResponse(send(std::move(request), call));
}

IppResponse Connection::printers(const std::vector<const char*>& attrs, const char* call) {
    IppMessage request = new_request(IPP_OP_CUPS_GET_PRINTERS);
    add_requested(request, attrs);
    // A server without any queue answers "not found": no printers.
    bool none = false;
    // none is not read afterwards: a server without queues yields a response whose groups() is
    // empty.
    return IppResponse(send(std::move(request), call, &none));
}

// Failure texts always name EnumJobs, whatever call asked.
IppResponse Connection::jobs(const std::string& printer, const char* which, int limit,
                             const std::vector<const char*>& attrs) {
    IppMessage request = new_request(IPP_OP_GET_JOBS);
    add_printer_uri(request, printer, "EnumJobs");
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, which);
    ippAddInteger(request.get(), IPP_TAG_OPERATION, IPP_TAG_INTEGER, "limit", limit);
    add_requested(request, attrs);
    // "Not found": no jobs.
    bool none = false;
    return IppResponse(send(std::move(request), "EnumJobs", &none));
}

std::optional<IppResponse> Connection::job_attributes(const std::string& printer,
                                                      std::int64_t job_id,
                                                      const std::vector<const char*>& attrs) {
    // IPP integers are 32-bit, so an id outside 1..INT32_MAX is reported as unknown without asking
    // the server.
    if (job_id <= 0 || job_id > INT32_MAX) return std::nullopt;
    IppMessage request = new_request(IPP_OP_GET_JOB_ATTRIBUTES);
    add_printer_uri(request, printer, "EnumJobs");
    ippAddInteger(request.get(), IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id",
                  static_cast<int>(job_id));
    add_requested(request, attrs);
    bool not_found = false;
    auto response = send(std::move(request), "EnumJobs", &not_found);
    if (not_found) return std::nullopt;
    return IppResponse(std::move(response));
}

std::string Connection::default_destination(const char* call) {
    // With a null name, cupsGetNamedDest looks up the default destination; its name is copied
    // before the list is freed.
    if (cups_dest_t* dest = cupsGetNamedDest(http_, nullptr, nullptr)) {
        std::string name = dest->name ? dest->name : "";
        cupsFreeDests(1, dest);
        if (!name.empty()) return name;
    }
    // Queues are often added without a default destination; the first queue in the server's
    // order then stands in for it, so a print to a printer that went away still has one to
    // fall back on. Only a server that cannot be asked, or one without any queue, fails.
    for (const auto& group : printers({"printer-name"}, call).groups()) {
        std::string name = group.text("printer-name");
        if (!name.empty()) return name;
    }
    throw SpoolerError(fmt::format("{}: there is no printer", call));
}

// The options are encoded twice, once for the operation group and once for the job group, so each
// attribute lands in the group its tag belongs to. The option list is freed before send, so a
// throwing send leaks nothing.
int Connection::create_job(const std::string& printer, const std::string& title,
                           const std::vector<std::pair<std::string, std::string>>& options,
                           const char* call) {
    IppMessage request = new_request(IPP_OP_CREATE_JOB);
    add_printer_uri(request, printer, call);
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr,
                 title.c_str());
    cups_option_t* cups_options = nullptr;
    int count = 0;
    for (const auto& [name, value] : options)
        count = cupsAddOption(name.c_str(), value.c_str(), count, &cups_options);
    cupsEncodeOptions2(request.get(), count, cups_options, IPP_TAG_OPERATION);
    cupsEncodeOptions2(request.get(), count, cups_options, IPP_TAG_JOB);
    cupsFreeOptions(count, cups_options);
    IppResponse response(send(std::move(request), call));
    const int job_id = response.integer("job-id", 0);
    // A missing, non-integer or non-positive job-id is a failure, since later document calls need
    // a real id.
    if (job_id <= 0) throw SpoolerError(fmt::format("{}: the server gave no job id", call));
    return job_id;
}

// The name is percent-encoded into the path, so "Office Laser" becomes "/printers/Office%20Laser";
// a status below HTTP_URI_STATUS_OK means the URI could not be built.
std::string printer_uri(const std::string& printer, const char* call) {
    char uri[HTTP_MAX_URI];
    if (httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0,
                         "/printers/%s", printer.c_str()) < HTTP_URI_STATUS_OK) {
        throw SpoolerError(fmt::format("{}: the printer name is not valid", call));
    }
    return uri;
}

// Turns each "%" followed by two hex digits into one byte, so "a%20b" becomes "a b". A "%" without
// two hex digits after it, as in "%2" or "%zz", is copied unchanged, and '+' stays '+'.
std::string decode_uri_component(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() &&
            std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace vornel::platform::cups
