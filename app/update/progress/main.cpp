// VornelUpdateProgress: the window that stays up while an update is installed.
#include "update/progress/progress_program.h"

int main(int argc, char** argv) {
    return vornel::update::progress::progress_main(argc, argv);
}
