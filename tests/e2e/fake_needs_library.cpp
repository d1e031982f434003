// A shared library that needs another (fake_library.cpp's) from a folder the loader does not look in.
extern "C" int tova_fake_library_value();
extern "C" int tova_fake_needs_value() { return tova_fake_library_value(); }
