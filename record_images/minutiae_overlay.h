// Minutiae, cores and deltas of Type-9 records (ANSI/NIST-ITL fields 9.008
// CRP, 9.009 DLT, 9.012 MRC) drawn over the finger image with the same IDC.
// Type-9 positions are in units of 0.01 mm with the origin at the bottom-left
// corner of the image.
#pragma once

#include "codecs/bitmap.h"
#include "core/transaction.h"

namespace tessellor {

// Pixels per 0.01 mm from a record's scale: SLC 1 counts pixels per inch,
// SLC 2 pixels per centimetre, anything else takes the scale as the factor.
double MinutiaeScaleFactor(int slc, int pixelScale);

// The source picture (stretched by `zoom`, or at its own size when zoom is
// 0) with a marker for each minutia of table rows 1 to minutiaeRows - 1 and
// for each core and delta position of the record.
Bitmap DrawMinutiaeOverlay(const LogicalRecord& type9, const Bitmap& source, int slc, int hps, int vps, double zoom,
                           int minutiaeRows);

// The pass for record type 9: each Type-9 record gets the finger image of
// Type 4, 13 or 14 with its IDC (a later type wins), decoding those types
// first when their flags are clear, with markers for standard-format ("S")
// minutiae. Sets the Type-9 "decoded" flag.
void DecodeMinutiaeOverlays(TransactionFile& transaction);

}  // namespace tessellor
