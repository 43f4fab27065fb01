// Blob files: large binary values kept outside the tables, each in a file
// of its own in the archive's blob folder, named from the archive id and
// the blob id ("0012ABCD_0000001A.blb"). The file holds the blob's bytes,
// or, when the describing row's CryptCode is not 0, their encrypted form
// (clsString::Encrypt: hexadecimal text twice as long) under a key made of
// the code's decimal text and a constant of the library. No header, no
// length.
//
// The blob operations are members of clsArchivio (WriteBlob, ReadBlob,
// DeleteBlob, GetBlobFileName). Their table argument is a rowset with the
// columns CryptCode and idBlob (ZSYSBLOBS) whose current row describes the
// blob.
//
// Thread safety: used on the archive's thread.

#ifndef VELMORA_ARCHIVE_BLOB_H_
#define VELMORA_ARCHIVE_BLOB_H_

#include <cstdint>

#include "dovrbase/string.h"

namespace velmora {

using dovrbase::clsString;

// The blob record the blob operations read: the blob's id and its bytes
// (any values, NUL included).
struct clsBlob {
  uint32_t blobId = 0;
  clsString data;
};

// The encryption key of a blob whose row has the given CryptCode; empty
// when its buffer could not be had.
clsString BlobKey(int32_t cryptCode);

}  // namespace velmora

#endif  // VELMORA_ARCHIVE_BLOB_H_
