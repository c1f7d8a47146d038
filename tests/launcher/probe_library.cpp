// A library for the loader probe's test program.
extern "C" int vornel_probe_value() {
    return 42;
}
