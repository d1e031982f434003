#pragma once
// The maker's data files (the help, the installer script templates): beside the maker in a build
// tree; an installed tree keeps them with the other data in share/tovadra.
#include <QString>

namespace tova {

// The path of the data file name: beside the program when it is there, else inside the program
// when it carries it (":/tovadra/data/", the Windows build), else in the installed data folder
// (whether or not it exists there).
QString makerDataFile(const QString& name);

} // namespace tova
