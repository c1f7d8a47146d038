// Linked to the probe library, found beside it through its run path ($ORIGIN).
extern "C" int vornel_probe_value();

int main() {
    return vornel_probe_value() == 42 ? 0 : 1;
}
