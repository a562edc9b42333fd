// The client executable of the target that compiles this file: the session
// code is shared by targets that drive different builds of the client.
#include "client_session.h"

namespace brimvale::e2e {

std::filesystem::path client_executable() { return BRIMVALE_CLIENT_EXECUTABLE; }

}  // namespace brimvale::e2e
