// The client users run: no test settings, no test signals.
#include "main/client_entry.h"

int main(int argc, char** argv) { brimvale::app::run_client(argc, argv); }
