#pragma once

#include "imaging/BillDocument.h"

#include <QByteArray>
#include <QString>

// What a file the user opened holds to type: the payment codes of a PDF or a
// picture, and where a picture holds none, the code line or IBAN the scan
// chain reads in it (a photo of a slip). `dataPath` is the folder holding
// "tessdata". Runs on any thread; a picture read by the scan chain starts a
// chain of its own for the call.
BillDocument readFileForBills(const QString& path, const QByteArray& password, const QByteArray& dataPath);
