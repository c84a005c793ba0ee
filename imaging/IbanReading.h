#pragma once

#include "imaging/ByteImage.h"
#include "imaging/IbanSearch.h"
#include "imaging/ScanResults.h"

#include <QByteArray>
#include <QList>

class Recognizer;
struct IbanPieces;

// Text cuts tilted less than this are read as they are: a tenth of a degree
// moves the end of a 600 px line by one pixel.
constexpr double kMinDeskewDeg = 0.15;

// Reads the cuts of one IBAN (ink 255 on 0) with the general engine in the
// order given, until one reads as an IBAN that passes its check, possibly
// with its first four characters read as their look-alikes. A reading that
// fails the check is never returned: the next cut is read instead, and an
// empty match means none passed. `firstText` (when given) receives what the
// first cut read, for the report of a failed IBAN.
IbanMatch readIbanCuts(Recognizer& recognizer, const QList<ByteImage>& cuts, QByteArray* firstText);

// What the pieces of an IBAN behind its label read, joined: the country
// letters and check digits each read with only the characters they may hold.
QByteArray readIbanPieces(Recognizer& recognizer, const IbanPieces& pieces);

// Iban items for the IBANs in a cut of text (ink 255 on 0), straightened
// first: one for every line the engine finds that holds one (only valid ones
// unless acceptInvalid; the box of its words as position). When none of them
// is valid and the reading is not mostly letters (words), every line of ink is
// read on its own (once more at twice its size when that reading holds
// enough digits), and the first valid IBAN found so is the one item.
ScanResults ibansInText(Recognizer& recognizer, const ByteImage& ink, bool acceptInvalid);

// The Iban item for the number behind an "IBAN" label (`s`, cut by the
// classifier, with its pieces), read by the cuts most likely to read right
// first; each further cut is read only when the ones before failed the check.
// `scanImage` is the classifier's output image, which the item's position
// refers to. With no valid reading the item carries what the first cut read
// and is marked failed; without a recognizer it is failed and empty.
ScanItem readLabelledIban(Recognizer* recognizer, const ScanItem& s, const IbanPieces& pieces,
                          const ByteImage& scanImage);
