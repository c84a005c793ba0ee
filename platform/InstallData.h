#pragma once

#include <QString>

// The folder that holds the installation data (Config/, Front/, tessdata/,
// pictures/): beside the executable in a build tree, or the package's share
// folder (<prefix>/share/zettik beside <prefix>/bin) when installed. Every
// part that looks for its data asks here, so a build tree and a package agree.
QString installDataDir();

// The same for an executable in executableDir; the seam for tests.
QString installDataDirFor(const QString& executableDir);

// Where one of the programs' private modules (the PDF reader, the pages'
// channel) is: in the module folder beside the programs' folder, in the build
// tree as installed (/usr/bin and the build's bin/ and tests/ sit one level
// down).
QString privateModulePath(const QString& fileName);
