// clsRowSet: a table or a query result of an archive. The archive's rowset
// list owns every one; a rowset handle is its index in that list.
//
// Its rows, table definition, cursor and name come with the rows and
// tables work; until then a rowset is only the object the archive owns and
// deletes.
//
// Thread safety: not synchronised; used on its archive's thread.

#ifndef VELMORA_ARCHIVE_ROWSET_H_
#define VELMORA_ARCHIVE_ROWSET_H_

namespace velmora {

class clsRowSet {
 public:
  clsRowSet() = default;
  virtual ~clsRowSet() = default;

  clsRowSet(const clsRowSet&) = delete;
  clsRowSet& operator=(const clsRowSet&) = delete;
};

}  // namespace velmora

#endif  // VELMORA_ARCHIVE_ROWSET_H_
