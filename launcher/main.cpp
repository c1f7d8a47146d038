// VornelLauncher: shows the splash, starts the main program and closes the splash once the
// main window is up.
#include "launcher/launcher.h"

int main() {
    return vornel::launcher::run_launcher();
}
