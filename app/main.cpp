// VornelPrinter: the main program. The start-up sequence lives in the shell.
#ifdef VORNEL_HAVE_SHELL
#include "shell/startup.h"
int main(int argc, char** argv) {
    return vornel::shell::main(argc, argv);
}
#else
int main() {
    return 0;
}
#endif
