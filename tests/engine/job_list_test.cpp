#include "engine/job_table.h"
#include "platform/memdata.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {

struct Table : ::testing::Test {
    std::unique_ptr<TdxMemData> owner = engine::CreateJobTable();
    TdxMemData& t = *owner;
    int stateEvents = 0, dataEvents = 0;
    void SetUp() override {
        t.OnStateChange = [this] { ++stateEvents; };
        t.OnDataChange = [this] { ++dataEvents; };
        t.Open();
    }
    void Add(const std::string& name, const std::string& status = engine::kStatusPending) {
        t.Append();
        t.FieldByName("mbw").SetAsString(name);
        t.FieldByName("zhuangtai").SetAsString(status);
        t.Post();
    }
    std::string Name() { return t.FieldByName("mbw").AsString(); }
};

} // namespace

TEST_F(Table, EmptyTable) {
    EXPECT_EQ(t.State(), dsBrowse);
    t.First();
    EXPECT_EQ(t.RecNo(), -1);
    EXPECT_FALSE(t.Locate("mbw", "a"));
    EXPECT_EQ(t.RecordCount(), 0);
    t.Edit(); // an edit on an empty table inserts
    EXPECT_EQ(t.State(), dsInsert);
}

TEST_F(Table, AppendAlwaysAddsAtTheEnd) {
    Add("a");
    Add("b");
    t.First();
    Add("c");
    EXPECT_EQ(t.StoredText(2, "mbw"), "c");
    EXPECT_EQ(t.RecNo(), 2);
    EXPECT_EQ(t.RecordCount(), 3);
}

TEST_F(Table, LocateFindsTheFirstStoredMatchOnly) {
    Add("x");
    Add("same");
    Add("same");
    t.First();
    ASSERT_TRUE(t.Locate("mbw", "same"));
    EXPECT_EQ(t.RecNo(), 1);
    EXPECT_FALSE(t.Locate("mbw", "SAME")); // case counts

    t.First();
    t.Edit();
    t.FieldByName("mbw").SetAsString("pending");
    EXPECT_FALSE(t.Locate("mbw", "pending")); // not posted yet
    EXPECT_EQ(t.State(), dsEdit);             // not found: nothing changes
    t.First();                                // posts
    EXPECT_TRUE(t.Locate("mbw", "pending"));
}

TEST_F(Table, LocateOnTheCurrentRecordKeepsThePendingEdit) {
    Add("a");
    t.Edit();
    t.FieldByName("jindu").SetAsString("5%");
    EXPECT_TRUE(t.Locate("mbw", "a"));
    EXPECT_EQ(t.State(), dsEdit);
}

TEST_F(Table, FinishingAPendingEditPostsOnlyWhenAFieldWasAssigned) {
    Add("a");
    Add("b");
    t.First();
    t.Edit();
    t.First(); // nothing assigned: dropped
    EXPECT_EQ(t.State(), dsBrowse);
    EXPECT_EQ(t.StoredText(0, "jindu"), "");

    t.Edit();
    t.FieldByName("jindu").SetAsString("40%");
    t.Next(); // assigned: posted
    EXPECT_EQ(t.State(), dsBrowse);
    EXPECT_EQ(t.StoredText(0, "jindu"), "40%");
    EXPECT_EQ(Name(), "b");
    t.Next(); // on the last record the cursor stays
    EXPECT_EQ(Name(), "b");
}

TEST_F(Table, DeleteMovesToTheFollowingOrNewLastRecord) {
    Add("a");
    Add("b");
    Add("c");
    t.First();
    t.Delete();
    EXPECT_EQ(Name(), "b");
    t.Locate("mbw", "c");
    t.Delete();
    EXPECT_EQ(Name(), "b");
    t.Delete();
    EXPECT_EQ(t.RecordCount(), 0);
    EXPECT_EQ(t.State(), dsBrowse);
    t.Append();
    t.Delete(); // drops the unposted insert
    EXPECT_EQ(t.RecordCount(), 0);
}

TEST_F(Table, TextsAreCutToTheFieldSizeInGbkBytes) {
    t.Append();
    t.FieldByName("sourse_file").SetAsString(std::string(250, 'x'));
    t.FieldByName("zhuangtai").SetAsString("未完成未完成"); // 12 bytes into 10
    t.FieldByName("jindu").SetAsString("1未完成"); // 7 bytes into 5: never half a character
    t.Post();
    EXPECT_EQ(t.StoredText(0, "sourse_file").size(), 200u);
    EXPECT_EQ(t.StoredText(0, "zhuangtai"), "未完成未完");
    EXPECT_EQ(t.StoredText(0, "jindu"), "1未完");
}

TEST_F(Table, IntegerAndBooleanReads) {
    t.Append();
    EXPECT_FALSE(t.FieldByName("fzhfw").AsBoolean());
    t.FieldByName("kss").SetAsString("12");
    t.FieldByName("ksf").SetAsString("1.5");
    t.FieldByName("fzhfw").SetAsBoolean(true);
    EXPECT_EQ(t.FieldByName("kss").AsInteger(), 12);
    EXPECT_THROW(t.FieldByName("ksf").AsInteger(), ConversionError);
    EXPECT_TRUE(t.FieldByName("fzhfw").AsBoolean());
}

TEST_F(Table, StrictIntegerConversion) {
    for (const char* ok : {"0", "-1", "+7", " 42", "2147483647"})
        EXPECT_NO_THROW(StrToInt(ok)) << ok;
    for (const char* bad : {"", "abc", "1 ", "1a", "--1", "2147483648"})
        EXPECT_THROW(StrToInt(bad), ConversionError) << bad;
    try {
        StrToInt("abc");
    } catch (const ConversionError& e) {
        EXPECT_STREQ(e.what(), "'abc' is not a valid integer value");
    }
}

TEST_F(Table, EventsFollowStateAndData) {
    Add("a");
    stateEvents = dataEvents = 0;
    t.Edit();
    EXPECT_EQ(stateEvents, 1);
    t.FieldByName("jindu").SetAsString("1%");
    EXPECT_EQ(dataEvents, 1);
    t.Post();
    EXPECT_EQ(stateEvents, 2);
    EXPECT_EQ(dataEvents, 2);
}
