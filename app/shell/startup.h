// The main program's start-up sequence.
#pragma once

namespace vornel::shell {

// Runs the program; returns its exit status.
int main(int argc, char** argv);

}  // namespace vornel::shell
