/*
 * Prints each key stroke as one timed line, including the releases sent at destruction.
 */
#include "platform/trace_key_sink.h"

namespace levrix {

TraceKeySink::~TraceKeySink() {
    releaseAll();
}

void TraceKeySink::write(const char* what, ScanCode scan) {
    out_ << loop_.now() << ' ' << what << ' ' << static_cast<unsigned>(scan) << '\n';
}

}  // namespace levrix
