// The FSCRIPT interpreter: SplitScriptLines, and clsParser::RunScript with its statements.

#include "velmora/formula/script.h"

#include <climits>
#include <iterator>
#include <list>
#include <map>
#include <new>

#include "dovrbase/meter.h"
#include "velmora/archive/archive.h"
#include "velmora/formula/state.h"
#include "velmora/formula/trips.h"

namespace velmora {

using dovrbase::gEmptyString;

namespace {

// A named query of a running script: a reading result that loops walk and
// a working result that rows are added to and written in (-1 for a
// statement that is not a select). Both close with the query.
class clsScriptQuery {
 public:
  clsScriptQuery(clsArchivio* archive, int32_t reading, int32_t working)
      : mArchive(archive), mReading(reading), mWorking(working) {}
  ~clsScriptQuery() {
    if (mArchive == nullptr) return;
    if (mReading >= 0) mArchive->CloseRowSet(mReading);
    if (mWorking >= 0) mArchive->CloseRowSet(mWorking);
  }
  clsScriptQuery(const clsScriptQuery&) = delete;
  clsScriptQuery& operator=(const clsScriptQuery&) = delete;

  clsRowSet* Reading() const { return mArchive->GetRowSet(mReading); }
  clsRowSet* Working() const { return mArchive->GetRowSet(mWorking); }
  int32_t ReadingHandle() const { return mReading; }
  int32_t WorkingHandle() const { return mWorking; }

 private:
  clsArchivio* mArchive;
  int32_t mReading;
  int32_t mWorking;
};

// A prepared line: tabs as blanks, blanks trimmed at both ends.
clsString Prepare(const clsString& line) {
  clsString text = line.Replace(clsString("\t"), clsString(" "));
  text.Trim(' ', true);
  return text;
}

// The words of a line, one blank apart: the next word, and the rest.
struct Words {
  explicit Words(const clsString& text) : mText(text) {}
  clsString Next() { return mPosition >= 0 ? mText.GetToken(' ', mPosition) : clsString(); }
  clsString Rest() const { return mPosition >= 0 ? mText.Mid(mPosition) : clsString(); }

 private:
  const clsString& mText;
  int32_t mPosition = 0;
};

bool Is(const clsString& word, const char* text) {
  return word.CompareNoCase(clsString(text)) == 0;
}

// A statement the dialect runs as a select (chosen by its first letter).
bool IsSelect(const clsString& statement) {
  clsString text = statement;
  text.Trim(' ', true);
  return text.GetLength() > 0 && (*text.CharAt(0) | 0x20) == 's';
}

class clsScriptRun {
 public:
  clsScriptRun(clsParser& parser, const clsStrings& lines, clsStrings& output)
      : mParser(parser), mArchive(parser.GetArchive()), mLines(lines), mOutput(output) {}
  // The queries still open close in the order they were opened.
  ~clsScriptRun() {
    mQueries.clear();
    while (!mOpened.empty()) mOpened.pop_front();
  }
  clsScriptRun(const clsScriptRun&) = delete;
  clsScriptRun& operator=(const clsScriptRun&) = delete;

  // Each statement is a trip; the first one the meter refuses, or a line
  // it refused to prepare, ends the run with the meter's error.
  int Run() {
    int32_t steps = 0;
    while (mLine < mLines.GetCount()) {
      if (++steps > kMaxScriptSteps) {
        mLastCode = kErrGeneric;
        break;
      }
      if (!ChargeTrip()) {
        mLastCode = RefusedError();
        break;
      }
      const clsString line = Prepare(mLines.GetAt(mLine));
      if (dovrbase::MeterSpent()) {
        mLastCode = RefusedError();
        break;
      }
      Statement(line);
      ++mLine;
    }
    // A script cut short in its last statement did not end well whatever
    // that statement's code.
    return dovrbase::MeterSpent() ? RefusedError() : mLastCode;
  }

 private:
  // Computes formula in a pushed state; its code becomes the last code.
  clsString Compute(const clsString& formula) {
    clsString result;
    const clsNestedState state(mParser);
    mLastCode = state.pushed() ? mParser.ComputeCode(formula, result, false, false) : kErrGeneric;
    return result;
  }

  clsScriptQuery* Find(const clsString& name) const {
    const auto at = mQueries.find(name);
    return at == mQueries.end() ? nullptr : &*at->second;
  }

  // Keeps a query opened under name; one of that name opened before is
  // closed (after the new one opened, as its statement may read it).
  void Keep(const clsString& name, int32_t reading, int32_t working) {
    try {
      mOpened.emplace_back(mArchive, reading, working);
    } catch (const std::bad_alloc&) {
      dovrbase::AllocationFailed();
      const clsScriptQuery closing(mArchive, reading, working);
      return;
    }
    const Opened::iterator query = std::prev(mOpened.end());
    try {
      const auto [at, added] = mQueries.try_emplace(name, query);
      if (!added) {
        mOpened.erase(at->second);
        at->second = query;
      }
    } catch (const std::bad_alloc&) {
      dovrbase::AllocationFailed();
      mOpened.erase(query);
    }
  }

  void Close(const clsString& name) {
    const auto at = mQueries.find(name);
    if (at == mQueries.end()) return;
    const Opened::iterator query = at->second;
    mQueries.erase(at);
    mOpened.erase(query);
  }

  // The query with a current reading row and a working result.
  clsScriptQuery* WithCurrentRow(const clsString& name) const {
    clsScriptQuery* query = Find(name);
    if (query == nullptr || query->Working() == nullptr) return nullptr;
    const clsRowSet* reading = query->Reading();
    return reading != nullptr && reading->GetCursor() >= 0 ? query : nullptr;
  }

  // A statement whose words the meter refused to cut does nothing: its
  // names and formulas may be empty or stale.
  void Statement(const clsString& line) {
    if (line.GetLength() == 0) return;
    Words words(line);
    const clsString statement = words.Next();
    if (dovrbase::MeterSpent()) return;
    // Two blanks after the statement word make an empty word.
    if (*line.CharAt(statement.GetLength()) == ' ' &&
        *line.CharAt(statement.GetLength() + 1) == ' ') {
      return;
    }
    if (Is(statement, "query")) {
      Query(words);
    } else if (Is(statement, "close")) {
      Close(words.Rest());
    } else if (Is(statement, "loop")) {
      Loop(words);
    } else if (Is(statement, "next")) {
      Next(words, true);
    } else if (Is(statement, "seek")) {
      Next(words, false);
    } else if (Is(statement, "update")) {
      clsScriptQuery* query = WithCurrentRow(words.Next());
      if (query != nullptr) {
        mArchive->MoveTo(query->WorkingHandle(), query->Reading()->GetCursor());
      }
    } else if (Is(statement, "copy")) {
      Copy(words.Next());
    } else if (Is(statement, "new")) {
      New(words.Next());
    } else if (Is(statement, "set")) {
      Set(line.Mid(statement.GetLength()));
    } else if (Is(statement, "print")) {
      mOutput.Add(Compute(words.Rest()));
    } else if (Is(statement, "printl")) {
      const clsString text = Compute(words.Rest());
      const int32_t last = mOutput.GetCount() - 1;
      clsString* item = last >= 0 ? mOutput.ItemAt(last) : nullptr;
      if (item != nullptr) {
        item->Append(text.GetBuffer(), text.GetLength());
      } else {
        mOutput.Add(text);
      }
    }
  }

  void Query(Words& words) {
    const clsString name = words.Next();
    const clsString as = words.Next();
    const clsString formula = words.Rest();
    // Nested: the statement's own code is not the script's.
    clsString sql;
    mParser.ComputeCode(formula, sql, false, true);
    if (dovrbase::MeterSpent()) return;
    if (name.GetLength() == 0 || !Is(as, "as") || sql.GetLength() == 0) return;
    const int32_t reading = mArchive->OpenRowSet(sql, gEmptyString, false);
    // A statement that changes tables runs once.
    const int32_t working = IsSelect(sql) ? mArchive->OpenRowSet(sql, gEmptyString, false) : -1;
    Keep(name, reading, working);
  }

  void Loop(Words& words) {
    const clsString on = words.Next();
    const clsString name = words.Next();
    clsScriptQuery* query = Is(on, "on") ? Find(name) : nullptr;
    if (query == nullptr) return;
    clsRowSet* reading = query->Reading();
    if (reading == nullptr || mArchive->MoveFirst(query->ReadingHandle()) < 0) {
      // No row: the body is skipped up to its "next".
      SkipToNext(name);
      return;
    }
    reading->BindRowVariables(name, reading->GetCursor());
    try {
      mMarks.try_emplace(name, mLine);
    } catch (const std::bad_alloc&) {
      dovrbase::AllocationFailed();
    }
  }

  // Moves the line counter to the first later line "next name", so that
  // the script goes on after it; to the end when there is none.
  void SkipToNext(const clsString& name) {
    for (int32_t i = mLine + 1; i < mLines.GetCount(); ++i) {
      if (!ChargeTrip()) break;
      const clsString line = Prepare(mLines.GetAt(i));
      Words words(line);
      if (Is(words.Next(), "next") && words.Next().CompareNoCase(name) == 0) {
        mLine = i;
        return;
      }
    }
    mLine = mLines.GetCount();
  }

  // "next" (advance) and "seek" (stay).
  void Next(Words& words, bool advance) {
    const clsString name = words.Next();
    const clsString formula = words.Rest();
    clsScriptQuery* query = Find(name);
    if (query == nullptr) return;
    if (formula.GetLength() > 0) {
      const clsString row = Compute(formula);
      if (dovrbase::MeterSpent()) return;
      const double index = row.ToDouble(-1.0);
      if (row.GetLength() > 0 && index >= 0 && index <= INT32_MAX) {
        mArchive->MoveTo(query->ReadingHandle(), static_cast<int32_t>(index));
      }
    }
    clsRowSet* reading = query->Reading();
    if (reading == nullptr) return;
    if (advance) {
      if (reading->MoveNext() < 0) return;
      const auto mark = mMarks.find(name);
      mLine = mark != mMarks.end() ? mark->second : 0;
    }
    if (reading->GetCursor() >= 0) reading->BindRowVariables(name, reading->GetCursor());
  }

  void Copy(const clsString& name) {
    if (dovrbase::MeterSpent()) return;
    clsScriptQuery* query = WithCurrentRow(name);
    if (query == nullptr) return;
    clsRowSet* reading = query->Reading();
    const int32_t row = reading->GetCursor();
    reading->BindRowVariables(name + "$", row);
    const int32_t added = mArchive->AddRow(query->WorkingHandle(), row);
    if (added < 0) return;
    mArchive->MoveTo(query->WorkingHandle(), added);
    clsRowSet* working = query->Working();
    working->BindRowVariables(name, working->GetCursor());
  }

  // Needs only the working result, so that a query that found no row can
  // add the first one.
  void New(const clsString& name) {
    if (dovrbase::MeterSpent()) return;
    clsScriptQuery* query = Find(name);
    clsRowSet* working = query != nullptr ? query->Working() : nullptr;
    if (working == nullptr) return;
    working->BindRowVariables(name + "$", working->GetCursor());
    if (working->AddNew() < 0) return;
    working->BindRowVariables(name, working->GetCursor());
  }

  void Set(const clsString& rest) {
    const int32_t equals = rest.Find(clsString("="));
    if (equals < 0) return;
    clsString target = rest.Left(equals);
    target.Trim(' ', true);
    clsString formula = rest.Mid(equals + 1);
    formula.Trim(' ', true);
    const int32_t dot = target.Find(clsString("."));
    clsString name = dot >= 0 ? target.Left(dot) : target;
    name.Trim(' ', true);
    if (name.GetLength() == 0) return;
    const clsString value = Compute(formula);
    // A formula cut short by the meter gives no value, and a target or
    // value it refused to copy is empty or stale: nothing is set.
    if (dovrbase::MeterSpent()) return;
    if (dot < 0) {
      clsFormulaValue text;
      if (!text.SetString(value) || !mParser.SetVariable(name, text)) return;
      mOutput.Set(name, value, false);
      return;
    }
    clsString column = target.Mid(dot + 1);
    column.Trim(' ', true);
    if (dovrbase::MeterSpent()) return;
    clsScriptQuery* query = Find(name);
    clsRowSet* working = query != nullptr ? query->Working() : nullptr;
    if (working == nullptr || mArchive->IsEOF(query->WorkingHandle())) return;
    mArchive->SetModified(true);
    const int32_t index = working->GetDefinition().GetColumnIndex(column);
    if (index >= 0) working->SetFieldString(index, value);
    mOutput.Add(value);
  }

  clsParser& mParser;
  clsArchivio* mArchive;
  const clsStrings& mLines;
  clsStrings& mOutput;
  using Opened = std::list<clsScriptQuery>;
  // The open queries in the order they were opened, and by name.
  Opened mOpened;
  std::map<clsString, Opened::iterator, clsNameLess> mQueries;
  // The line of each loop's "loop on" statement, by query name.
  std::map<clsString, int32_t, clsNameLess> mMarks;
  int32_t mLine = 0;
  int mLastCode = 0;
};

}  // namespace

void SplitScriptLines(const clsString& text, clsStrings& lines) {
  const int32_t length = text.GetLength();
  const char* p = text.GetBuffer();
  int32_t start = 0;
  for (int32_t i = 0; i <= length; ++i) {
    if (i < length && p[i] != '\r' && p[i] != '\n') continue;
    if (!ChargeTrip()) return;
    clsString line;
    line.Set(p + start, i - start);
    lines.Add(line);
    if (i + 1 < length && p[i] == '\r' && p[i + 1] == '\n') ++i;
    start = i + 1;
  }
}

int clsParser::RunScript(const clsStrings& lines, clsStrings& output) {
  if (mArchive == nullptr) return kErrArchiveClosed;
  // A script run by a caller outside any computation is one itself: its
  // statements, queries and output share one meter.
  const dovrbase::clsTopMeter top(kMeterLimits);
  clsScriptRun run(*this, lines, output);
  return run.Run();
}

}  // namespace velmora
