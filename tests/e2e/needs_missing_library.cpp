// Stands in for the runtime on a receiving machine that lacks one of its libraries.
extern "C" int tova_fake_library_value();
int main() { return tova_fake_library_value() == 42 ? 0 : 1; }
