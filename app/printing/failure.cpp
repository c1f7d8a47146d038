/*
 * Turns whatever exception stopped a print into a Failure with a kind and a text. It also renders
 * a Failure or any exception as Kind('text'), quoting the text through core::repr of a JSON
 * string.
 */
#include "printing/failure.h"

#include "core/json.h"
#include "core/pyvalue.h"
#include "printing/image.h"
#include "printing/printing.h"
#include "platform/spooler.h"

#include <new>

namespace vornel::printing {

namespace {

// A Failure keeps its own kind; otherwise the kind is the first known type that matches, and
// anything else is plain Error.
std::string kind_of(const std::exception& e) {
    if (auto* f = dynamic_cast<const Failure*>(&e)) return f->kind();
    if (dynamic_cast<const platform::SpoolerError*>(&e)) return "SpoolerError";
    if (dynamic_cast<const ImageError*>(&e)) return "ImageError";
    if (dynamic_cast<const WaitError*>(&e)) return "WaitError";
    return "Error";
}

}  // namespace

Failure Failure::from_current() {
    try {
        // Rethrows the exception in flight, so this must run inside a catch block; with none in
        // flight the program ends through std::terminate.
        throw;
    } catch (const Failure& f) {
        return f;
    } catch (const std::bad_alloc&) {
        return Failure("MemoryError", "内存不足，无法完成打印");
    } catch (const std::exception& e) {
        return Failure(kind_of(e), e.what());
    } catch (...) {
        return Failure("Error", "未知错误");
    }
}

std::string Failure::repr() const {
    return kind_ + "(" + core::repr(core::Json(text())) + ")";
}

std::string failure_repr(const std::exception& e) {
    return kind_of(e) + "(" + core::repr(core::Json(std::string(e.what()))) + ")";
}

}  // namespace vornel::printing
