// A shared library that the program below needs and that is never installed where the loader
// looks: install.sh's library check sees it missing, as on a machine without the package.
extern "C" int tova_fake_library_value() { return 42; }
