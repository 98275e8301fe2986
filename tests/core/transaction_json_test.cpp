// A transaction as JSON and back: byte identity over every sample, edits
// made in the JSON, and documents that are not transactions refused with a
// clear error.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include "core/json.h"
#include "core/transaction.h"
#include "core/transaction_json.h"
#include "tests/core/transaction_builder.h"

using namespace tessellor;
using namespace testing_nist;

namespace {

std::vector<std::uint8_t> ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::filesystem::path> Samples() {
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(TESSELLOR_TEST_DATA) / "transactions"))
    files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

std::string ToJson(const std::vector<std::uint8_t>& bytes) { return TransactionToJson(bytes, JsonExportOptions{}, nullptr); }

std::vector<std::uint8_t> FromJson(const std::string& json, bool asIs = false, std::vector<std::string>* notes = nullptr) {
  std::vector<std::uint8_t> out;
  std::string error;
  JsonImportOptions options;
  options.asIs = asIs;
  EXPECT_TRUE(TransactionFromJson(json, options, out, error, notes)) << error;
  return out;
}

struct TempDir {
  std::filesystem::path path = std::filesystem::temp_directory_path() /
                               ("tessellor_json_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
  static inline int counter = 0;
  TempDir() { std::filesystem::create_directories(path); }
  ~TempDir() { std::filesystem::remove_all(path); }
};

const std::string us(1, US), rs(1, RS), gs(1, GS), fs(1, FS);

}  // namespace

TEST(TransactionJson, EverySampleComesBackByteForByte) {
  for (const auto& file : Samples()) {
    SCOPED_TRACE(file.filename().string());
    const auto bytes = ReadFile(file);
    const std::string json = ToJson(bytes);
    EXPECT_EQ(FromJson(json), bytes);
    // JSON -> transaction -> JSON is the identity too.
    EXPECT_EQ(ToJson(FromJson(json)), json);
  }
}

TEST(TransactionJson, DataFilesBesideTheJsonComeBackToo) {
  for (const auto& file : Samples()) {
    SCOPED_TRACE(file.filename().string());
    TempDir dir;
    TransactionFile t;
    t.SetSettings(CoreSettings{});
    t.SetReporter(SilentReporter);
    ASSERT_EQ(t.ReadTransactionFile(file), 1);
    const auto jsonPath = dir.path / "out.json";
    ASSERT_EQ(ExportTransactionJson(t, jsonPath, JsonImages::kFiles), 1);
    const auto jsonBytes = ReadFile(jsonPath);
    const std::string json(jsonBytes.begin(), jsonBytes.end());
    EXPECT_EQ(json.find("\"base64\""), std::string::npos);
    JsonImportOptions options;
    options.dataFolder = dir.path;
    std::vector<std::uint8_t> back;
    std::string error;
    ASSERT_TRUE(TransactionFromJson(json, options, back, error)) << error;
    EXPECT_EQ(back, std::vector<std::uint8_t>(t.Buffer().begin(), t.Buffer().end()));
  }
}

TEST(TransactionJson, FieldsReadAsNumberCodeDescriptionAndValue) {
  const std::string t2 = Tagged(2, {{2, "0"}, {18, "DOE, JOHN"}, {20, "A" + us + "B" + rs + "C"}});
  const auto bytes = Bytes(Transaction({{2, "0", t2}, {4, "1", FingerRecord(1, 1, {2}, 1, 3, 2, 0, "abcdef")}}));
  JsonError error;
  const auto doc = ParseJson(ToJson(bytes), error);
  ASSERT_TRUE(doc) << error.Describe();
  const auto& records = doc->Find("records")->Items();
  ASSERT_EQ(records.size(), 3u);
  const auto& cnt = records[0].Find("fields")->Items()[2];
  EXPECT_EQ(cnt.Find("tag")->Text(), "1.003");
  EXPECT_EQ(cnt.Find("code")->Text(), "CNT");
  EXPECT_EQ(cnt.Find("value")->Items().size(), 3u);  // 1/2, 2/0, 4/1
  const auto& f20 = records[1].Find("fields")->Items()[3];
  EXPECT_EQ(*f20.Find("number")->AsInteger(), 20);
  ASSERT_TRUE(f20.Find("value")->IsArray());
  EXPECT_EQ(f20.Find("value")->Items()[0].Items()[1].Text(), "B");
  EXPECT_EQ(f20.Find("value")->Items()[1].Items()[0].Text(), "C");
  const auto& t4 = records[2];
  EXPECT_EQ(*t4.Find("idc")->AsInteger(), 1);
  const auto& fgp = t4.Find("fields")->Items()[3];
  EXPECT_EQ(fgp.Find("code")->Text(), "FGP");
  EXPECT_EQ(fgp.Find("value")->Items()[0].Text(), "2");
  EXPECT_EQ(fgp.Find("value")->Items()[5].Text(), "255");
  EXPECT_EQ(t4.Find("data")->Find("base64")->Text(), "YWJjZGVm");
}

TEST(TransactionJson, BytesThatAreNotUtf8TravelAsBase64) {
  const std::string t2 = Tagged(2, {{2, "0"}, {18, "M\xFCLLER"}, {19, std::string("\x01\x02", 2)}});
  const auto bytes = Bytes(Transaction({{2, "0", t2}}));
  const std::string json = ToJson(bytes);
  EXPECT_NE(json.find("value_base64"), std::string::npos);
  EXPECT_NE(json.find("\\u0001\\u0002"), std::string::npos);
  EXPECT_EQ(FromJson(json), bytes);
}

TEST(TransactionJson, AnInconsistentFileIsRepairedOrKeptAsItIs) {
  // A Type-2 LEN one too large, with a byte after the FS to match.
  std::string t2 = Tagged(2, {{2, "0"}, {18, "X"}});
  const std::size_t lenAt = t2.find(':') + 1;
  t2.replace(lenAt, 2, std::to_string(std::stoi(t2.substr(lenAt, 2)) + 1));
  t2 += "!";
  const auto bytes = Bytes(Transaction({{2, "0", t2}}));
  const std::string json = ToJson(bytes);
  EXPECT_NE(json.find("\"raw\""), std::string::npos);  // the layout cannot be followed: kept whole
  EXPECT_EQ(FromJson(json, true), bytes);
  EXPECT_EQ(FromJson(json), bytes);  // raw records are written as they were

  // A wrong LEN in an otherwise sound record is recounted unless kept.
  std::string t2b = Tagged(2, {{2, "0"}, {18, "X"}});
  std::string json2 = ToJson(Bytes(Transaction({{2, "0", t2b}})));
  const std::size_t at = json2.find("\"2.001\"");
  const std::size_t value = json2.find("\"value\": \"", at) + 10;
  json2.replace(value, 2, "99");
  std::vector<std::string> notes;
  const auto repaired = FromJson(json2, false, &notes);
  EXPECT_EQ(repaired, Bytes(Transaction({{2, "0", t2b}})));
  ASSERT_FALSE(notes.empty());
  EXPECT_NE(notes[0].find("recounted"), std::string::npos);
  const auto kept = FromJson(json2, true);
  EXPECT_NE(std::string(kept.begin(), kept.end()).find("2.001:99"), std::string::npos);
}

TEST(TransactionJson, EditsInTheJsonGiveAConsistentTransaction) {
  const std::string t2 = Tagged(2, {{2, "0"}, {18, "DOE"}});
  const std::string a = FingerRecord(1, 1, {1}, 1, 4, 4, 0, std::string(16, 'a'));
  const std::string b = FingerRecord(2, 1, {2}, 1, 4, 4, 0, std::string(16, 'b'));
  const auto bytes = Bytes(Transaction({{2, "0", t2}, {4, "1", a}, {4, "2", b}}));
  JsonError error;
  auto doc = ParseJson(ToJson(bytes), error);
  ASSERT_TRUE(doc);
  // Rebuild the document without the first Type-4 record and with a longer
  // name and a new field added by number alone.
  JsonValue edited = JsonValue::Object();
  for (const auto& [key, value] : doc->Members()) {
    if (key != "records") {
      edited.Set(key, value);
      continue;
    }
    JsonValue records = JsonValue::Array();
    for (std::size_t i = 0; i < value.Items().size(); ++i) {
      if (i == 2) continue;
      if (i != 1) {
        records.Push(value.Items()[i]);
        continue;
      }
      JsonValue rec = JsonValue::Object();
      rec.Set("type", JsonValue::Number(2));
      JsonValue fields = JsonValue::Array();
      fields.Push(value.Items()[i].Find("fields")->Items()[0]);
      fields.Push(value.Items()[i].Find("fields")->Items()[1]);
      JsonValue name = JsonValue::Object();
      name.Set("number", JsonValue::Number(18));
      name.Set("value", JsonValue::String("DOE, JOHN HENRY"));
      fields.Push(std::move(name));
      rec.Set("fields", std::move(fields));
      records.Push(std::move(rec));
    }
    edited.Set("records", std::move(records));
  }
  std::vector<std::string> notes;
  const auto out = FromJson(WriteJson(edited), false, &notes);
  const std::string expected =
      Transaction({{2, "0", Tagged(2, {{2, "0"}, {18, "DOE, JOHN HENRY"}})}, {4, "2", b}});
  EXPECT_EQ(std::string(out.begin(), out.end()), expected);
  TransactionFile t;
  t.SetReporter(SilentReporter);
  t.ReadTransactionBuffer(out.data(), static_cast<std::int64_t>(out.size()));
  EXPECT_TRUE(t.ConsistencyProblems().empty());
}

TEST(TransactionJson, DocumentsThatAreNotTransactionsAreRefused) {
  const std::string good = ToJson(Bytes(Transaction({{2, "0", Tagged(2, {{2, "0"}})}})));
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string s = good;
    const std::size_t at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) s.replace(at, from.size(), to);
    return s;
  };
  struct Bad {
    std::string json;
    const char* error;
  };
  const Bad cases[] = {
      {"", "unexpected end"},
      {"[1, 2,]", "unexpected character"},
      {"{\"a\": 1, \"a\": 2}", "appears twice"},
      {"{\"a\": \"\\ud800\"}", "low surrogate"},
      {"{\"a\": \"\xC3\x28\"}", "not UTF-8"},
      {"{\"a\": 01}", "leading zeros"},
      {"{\"a\": \"x\ny\"}", "control character"},
      {"\xEF\xBB\xBF{}", "byte order mark"},
      {std::string(100, '[') + std::string(100, ']'), "nesting deeper"},
      {"{} x", "after the document"},
      {"{}", "\"records\" must be"},
      {replaced("\"version\": 1", "\"version\": 2"), "not supported"},
      {replaced("\"type\": 1,", "\"type\": 2, \"raw\": {\"base64\": \"AA==\"},"), "first record must be the Type-1"},
      {replaced("\"tag\": \"2.002\"", "\"tag\": \"3.002\""), "belongs to another record type"},
      {replaced("\"tag\": \"2.002\", \"number\": 2", "\"tag\": \"2.002\", \"number\": 3"), "disagree"},
      {replaced("\"value\": \"0\"", "\"value\": \"0\\u001d\""), "must not hold GS or FS"},
      {replaced("\"value\": \"0\"", "\"value\": [[\"0\", 1]]"), "must be a string"},
      {replaced("\"value\": \"0\"", "\"value_base64\": \"A===\""), "not valid base64"},
      {replaced("\"value\": \"0\"", "\"data\": {\"base64\": \"AA==\"}"), "only to field 999"},
      {replaced("\"tag\": \"2.001\", \"number\": 1", "\"tag\": \"2.003\", \"number\": 3"), "the first field must be the record's LEN"},
  };
  for (const Bad& c : cases) {
    SCOPED_TRACE(c.json.substr(0, 60));
    std::vector<std::uint8_t> out;
    std::string error;
    EXPECT_FALSE(TransactionFromJson(c.json, JsonImportOptions{}, out, error));
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

TEST(TransactionJson, DataFilesOnlyBesideTheJson) {
  TempDir dir;
  const std::string t14 = Tagged(14, {{2, "1"}, {999, "IMAGE"}});
  const auto bytes = Bytes(Transaction({{14, "1", t14}}));
  std::string json = ToJson(bytes);
  const std::size_t at = json.find("\"base64\": \"SU1BR0U=\"");
  ASSERT_NE(at, std::string::npos);
  for (const char* name : {"../secret", "/etc/passwd", "..", "sub/x"}) {
    std::string edited = json;
    edited.replace(at, 20, std::string("\"file\": \"") + name + "\"");
    JsonImportOptions options;
    options.dataFolder = dir.path;
    std::vector<std::uint8_t> out;
    std::string error;
    EXPECT_FALSE(TransactionFromJson(edited, options, out, error)) << name;
    EXPECT_NE(error.find("plain file name"), std::string::npos) << error;
  }
  std::ofstream(dir.path / "img.bin", std::ios::binary) << "IMAGES";
  std::string edited = json;
  edited.replace(at, 20, "\"file\": \"img.bin\"");
  JsonImportOptions options;
  options.dataFolder = dir.path;
  std::vector<std::uint8_t> out;
  std::string error;
  EXPECT_FALSE(TransactionFromJson(edited, options, out, error));
  EXPECT_NE(error.find("does not match the 6 bytes"), std::string::npos) << error;
}

TEST(TransactionJson, ImportRefusesAnInconsistentResultUnlessAsIs) {
  TempDir dir;
  // A CNT IDC that does not match the record: rewritten by default, so the
  // import is consistent; kept as-is, it is loaded as written.
  const std::string t2 = Tagged(2, {{2, "5"}});
  std::string cntWrong = Transaction({{2, "4", t2}});
  const std::string json = ToJson(Bytes(cntWrong));
  std::ofstream(dir.path / "t.json", std::ios::binary) << json;
  TransactionFile t;
  std::vector<std::string> reports;
  t.SetReporter([&](const std::string& text) { reports.push_back(text); });
  ASSERT_EQ(ImportTransactionJson(t, dir.path / "t.json"), 1);
  EXPECT_TRUE(t.ConsistencyProblems().empty());
  EXPECT_EQ(*t.GetFieldText(1, 0, 3, ""), "1" + us + "1" + rs + "2" + us + "5");
  ASSERT_EQ(ImportTransactionJson(t, dir.path / "t.json", true), 1);
  EXPECT_EQ(std::string(t.Buffer().begin(), t.Buffer().end()), cntWrong);

  // Trailing bytes make an inconsistent transaction: refused, the loaded one kept.
  const std::string withTail = ToJson(Bytes(Transaction({{2, "5", t2}}) + "tail"));
  std::ofstream(dir.path / "u.json", std::ios::binary) << withTail;
  const auto before = t.Buffer();
  reports.clear();
  EXPECT_EQ(ImportTransactionJson(t, dir.path / "u.json"), 0);
  EXPECT_EQ(t.Buffer(), before);
  ASSERT_FALSE(reports.empty());
  EXPECT_NE(reports.back().find("would not be consistent"), std::string::npos) << reports.back();
}

TEST(Json, StringsKeepEveryCharacter) {
  std::string all;
  for (int c = 1; c < 128; ++c) all.push_back(static_cast<char>(c));
  all += "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";  // é € and an emoji
  JsonError error;
  const auto v = ParseJson("[" + JsonQuote(all) + ", \"\\ud83d\\ude00\\u00e9\\/\"]", error);
  ASSERT_TRUE(v) << error.Describe();
  EXPECT_EQ(v->Items()[0].Text(), all);
  EXPECT_EQ(v->Items()[1].Text(), "\xF0\x9F\x98\x80\xC3\xA9/");
  for (const char* good : {"AA==", "AAA=", "AAAA", ""}) EXPECT_TRUE(Base64Decode(good)) << good;
  for (const char* bad : {"A", "AB=A", "A===", "AB==x", "AB!=", "AB=="}) EXPECT_FALSE(Base64Decode(bad)) << bad;
}
