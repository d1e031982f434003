#pragma once
// An output is never one of its inputs: a command that reads files (a scene, its pictures, its
// music) and writes others asks here, before it writes anything, whether an output it is about to
// replace is one of the files it reads. Files are told apart by device and inode after following
// links (by the file index on Windows), so a link or a hard link to an input counts as the input.
#include <QString>
#include <QStringList>

namespace tova {

// Whether a and b name the same existing file. False when either does not exist.
bool isSameFile(const QString& a, const QString& b);

// Raises EFCreateError naming output and the input it is, when output is one of inputs. Inputs
// that do not exist (and an output that does not exist yet) pass; empty names are skipped.
void refuseOutputThatIsInput(const QString& output, const QStringList& inputs);

} // namespace tova
