// The spooler on CUPS (libcups and IPP). Printers are the server's queues; the user's
// default is libcups' (LPDEST/PRINTER, lpoptions, then the server's default), else the
// first queue in the server's order, since CUPS may have queues and no default; printer and
// job states map to the status bits of platform/cups/cups_tables.h; papers are the
// queue's media sizes with Windows paper ids. A device context writes its page as a PDF of
// the chosen paper (platform/cups/pdf_document.h), whose origin is the corner of the
// printable area, and hands it to the queue with no scaling; its job is created at
// start_doc and cancelled when the document is not completed.
#pragma once

#include "platform/spooler.h"

#include <memory>
#include <string>

namespace vornel::platform {

// server: "host:port", "host" or the path of a local socket; empty: libcups' own choice
// for the calling thread (CUPS_SERVER, client.conf, the local server). Each printer handle
// and device context holds a connection of its own.
std::unique_ptr<Spooler> make_cups_spooler(std::string server = {});

}  // namespace vornel::platform
