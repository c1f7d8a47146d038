#include "shell/startup.h"

namespace vornel::shell {

int main(int /*argc*/, char** /*argv*/) { return 0; }

}  // namespace vornel::shell
