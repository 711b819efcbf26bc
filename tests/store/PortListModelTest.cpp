/*
 * Drives the list model from one list of entries to the next through apply() and checks what a
 * view would see. A random test compares the rows, the persistent indexes and the number of
 * inserted and removed rows with counts worked out separately from the entry ids. The other tests
 * fix the quiet case of an equal list, the value behind each role, and the escaping of texts that
 * come from the machine. Roles are read through data() and through toVariantMap(), which have to
 * agree.
 */
#include "store/PortListModel.h"
#include "store/StoreFixture.h"

#include <QAbstractItemModelTester>
#include <QDateTime>
#include <QPersistentModelIndex>
#include <QSignalSpy>

#include <map>
#include <random>

using namespace berthline;
using namespace berthline::test;

namespace {

// Counts instead of a set, because randomList can put the same id in a list twice.
std::map<std::string, int> idCounts(const std::vector<ActivePort>& list) {
    std::map<std::string, int> counts;
    for (const auto& e : list) {
        ++counts[e.id];
    }
    return counts;
}

// Rows that leave (or arrive) by the multiset of ids: what a minimal diff
// removes (or inserts); everything else must move or change in place.
int missingFrom(const std::vector<ActivePort>& from, const std::vector<ActivePort>& to) {
    // Not const, since operator[] adds a zero for an id the other list lacks. From {A, A, B} to
    // {A, C}, A is short by one and B by one, so the result is 2; with the arguments swapped only
    // C is short, which gives 1.
    auto have = idCounts(to);
    int missing = 0;
    for (const auto& [id, n] : idCounts(from)) {
        missing += std::max(0, n - have[id]);
    }
    return missing;
}

// Each list is drawn from the same twelve port and pid pairs, so two lists in a row share many
// ids. That overlap is what makes rows move and change in place, and not just come and go.
std::vector<ActivePort> randomList(std::mt19937& rng) {
    std::vector<ActivePort> pool;
    for (int i = 0; i < 12; ++i) {
        pool.push_back(makeEntry(static_cast<std::uint16_t>(3000 + i), 100 + i));
    }
    std::shuffle(pool.begin(), pool.end(), rng);
    // Both ends are included, so empty lists and full ones turn up too.
    std::uniform_int_distribution<int> size(0, 12);
    pool.resize(static_cast<size_t>(size(rng)));
    // One chance in five for each field. The id stays the same while the branch or start time
    // differs, which the model has to treat as a change to the row and not as a new one.
    std::bernoulli_distribution coin(0.2);
    for (auto& e : pool) {
        if (coin(rng)) {
            e.branch = "feature";
        }
        if (coin(rng)) {
            e.startTime = TimePoint{std::chrono::seconds(1'700'000'000)};
        }
    }
    // Now and then the first entry is copied in before a random row, which gives two rows with one
    // id and up to 13 rows. The empty check comes first because the position is taken modulo the
    // size.
    if (!pool.empty() && coin(rng)) {
        pool.insert(pool.begin() + static_cast<long>(rng() % pool.size()), pool.front());
    }
    return pool;
}

} // namespace

// Each step starts from the list the previous one left, so 400 changes run through one model
// without a fresh start between them.
TEST(PortListModel, RandomChangesKeepRowsPersistentIndexesAndMinimalInsertsAndRemovals) {
    PortListModel model;
    // Checks the model's signals and indexes while apply() is at work, and aborts at the first
    // breach of the item model rules.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    // A fixed seed, so that a failing step comes up again at the same number on the next run.
    std::mt19937 rng(20240611);
    for (int step = 0; step < 400; ++step) {
        SCOPED_TRACE(step);
        const std::vector<ActivePort> before = model.entries();
        const std::vector<ActivePort> after = randomList(rng);

        // A persistent index per row whose id is unique on both sides.
        auto beforeCounts = idCounts(before);
        auto afterCounts = idCounts(after);
        std::vector<std::pair<QPersistentModelIndex, std::string>> tracked;
        for (int row = 0; row < model.rowCount(); ++row) {
            const std::string& id = before[static_cast<size_t>(row)].id;
            // An id that is gone afterwards is tracked as well, to see its index turn invalid. Ids
            // that occur twice are left out, because either of the two rows could rightly be the
            // one that stays.
            if (beforeCounts[id] == 1 && afterCounts[id] <= 1) {
                tracked.emplace_back(QPersistentModelIndex(model.index(row)), id);
            }
        }
        int removedRows = 0;
        int insertedRows = 0;
        // The signal gives an inclusive range: first 2 and last 4 are three rows. Adding up rows
        // and not signals leaves the model free to group them as it likes.
        auto r = QObject::connect(
            &model, &QAbstractItemModel::rowsRemoved,
            [&](const QModelIndex&, int first, int last) { removedRows += last - first + 1; });
        auto i = QObject::connect(
            &model, &QAbstractItemModel::rowsInserted,
            [&](const QModelIndex&, int first, int last) { insertedRows += last - first + 1; });
        model.apply(after, 250);
        // The lambdas hold references to counters that end with this step, so they must not still
        // be connected at the next one.
        QObject::disconnect(r);
        QObject::disconnect(i);

        ASSERT_EQ(model.entries(), after);
        ASSERT_EQ(model.rowCount(), static_cast<int>(after.size()));
        for (int row = 0; row < model.rowCount(); ++row) {
            const auto& e = after[static_cast<size_t>(row)];
            ASSERT_EQ(model.index(row).data(PortListModel::EntryIdRole).toString().toStdString(),
                      e.id);
            ASSERT_EQ(model.index(row).data(PortListModel::BranchRole).toString().toStdString(),
                      e.branch);
        }
        // A move reported as a removal plus an insertion would leave the right rows in place but
        // push both counts above the minimum.
        EXPECT_EQ(removedRows, missingFrom(before, after));
        EXPECT_EQ(insertedRows, missingFrom(after, before));
        for (const auto& [index, id] : tracked) {
            if (afterCounts[id] == 0) {
                EXPECT_FALSE(index.isValid()) << id;
            } else {
                ASSERT_TRUE(index.isValid()) << id;
                EXPECT_EQ(index.data(PortListModel::EntryIdRole).toString().toStdString(), id)
                    << "a row that stays is followed through the change";
            }
        }
    }
    // A reset could also bring the right rows, but views would lose their place and their
    // animations, so none may occur in any step.
    EXPECT_EQ(reset.count(), 0);
}

TEST(PortListModel, AnEqualListSendsNoRowSignal) {
    PortListModel model;
    const std::vector<ActivePort> list = {makeEntry(3000, 1), makeEntry(3001, 2)};
    model.apply(list, 250);
    // The spies are created after the first apply, so its insertions are not counted.
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy count(&model, &PortListModel::countChanged);
    model.apply(list, 300);
    EXPECT_EQ(inserted.count() + removed.count() + moved.count() + changed.count(), 0);
    EXPECT_EQ(count.count(), 0);
    EXPECT_EQ(model.animationMs(), 300) << "the hint of the latest change, even an empty one";
}

TEST(PortListModel, RolesCarryEveryFieldAndTheUrl) {
    // The odd milliseconds show that the start time is not cut to whole seconds on its way to the
    // role.
    const TimePoint started{std::chrono::milliseconds(1'700'000'123'456)};
    PortListModel model;
    ActivePort vite = makeEntry(3000, 4711, "shop", "feature/x", started);
    vite.framework = "Vite";
    vite.commandLine = "node /srv/shop/node_modules/.bin/vite";
    // The second entry leaves the optional fields empty, which gives the expected values of the
    // last column.
    model.apply({vite, makeEntry(1024, 7, "", "")}, 0);
    const auto names = model.roleNames();
    struct Case {
        int role;
        const char* name;
        QVariant first;
        QVariant second;
    };
    const Case cases[] = {
        {PortListModel::EntryIdRole, "entryId", "3000-4711", "1024-7"},
        {PortListModel::PortRole, "port", 3000, 1024},
        {PortListModel::PidRole, "pid", 4711, 7},
        {PortListModel::ProjectNameRole, "projectName", "shop", ""},
        {PortListModel::BranchRole, "branch", "feature/x", ""},
        {PortListModel::StartTimeRole, "startTime",
         QDateTime::fromMSecsSinceEpoch(1'700'000'123'456), QDateTime()},
        {PortListModel::UrlRole, "url", "http://localhost:3000", "http://localhost:1024"},
        {PortListModel::FrameworkRole, "framework", "Vite", ""},
        {PortListModel::CommandLineRole, "commandLine", "node /srv/shop/node_modules/.bin/vite",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(names.value(c.role), QByteArray(c.name));
        EXPECT_EQ(model.index(0).data(c.role), c.first);
        EXPECT_EQ(model.index(1).data(c.role), c.second);
        // The map uses the role names as its keys, so one table can check both ways of reading an
        // entry.
        const QVariantMap map = PortListModel::toVariantMap(model.entries()[0]);
        EXPECT_EQ(map.value(QString::fromLatin1(c.name)), c.first);
    }
    // A missing start time must be an invalid date, not the epoch, which would read as a real
    // time.
    EXPECT_FALSE(model.index(1).data(PortListModel::StartTimeRole).toDateTime().isValid());
    EXPECT_FALSE(model.index(2).data(PortListModel::PortRole).isValid()) << "no such row";
}

// The texts a folder, a repository or a command brings reach the panel as
// they are to be drawn: what could reorder, hide or control is an escape,
// markup stays the characters it is.
TEST(PortListModel, MachineTextsArriveAsShown) {
    PortListModel model;
    ActivePort entry = makeEntry(3000, 4711,
                                 "\xE2\x80\xAE"
                                 "evil\xFF",
                                 "<b><u>feat\xE2\x80\x8B");
    entry.framework = "Vi\xC2\x9Bte";
    entry.commandLine = "node\tserver.js <img src=x>";
    model.apply({entry}, 0);
    const QModelIndex row = model.index(0);
    // The doubled backslash means the panel gets the characters of the escape themselves, not the
    // control character.
    EXPECT_EQ(row.data(PortListModel::ProjectNameRole).toString(), QString("\\u202Eevil\\xff"));
    EXPECT_EQ(row.data(Qt::DisplayRole).toString(), QString("\\u202Eevil\\xff"));
    EXPECT_EQ(row.data(PortListModel::BranchRole).toString(), QString("<b><u>feat\\u200B"));
    EXPECT_EQ(row.data(PortListModel::FrameworkRole).toString(), QString("Vi\\u009Bte"));
    EXPECT_EQ(row.data(PortListModel::CommandLineRole).toString(),
              QString("node\\x09server.js <img src=x>"));
    // The map is built from the entry without going through data(), so its escaping needs a check
    // of its own.
    EXPECT_EQ(PortListModel::toVariantMap(entry).value("projectName").toString(),
              QString("\\u202Eevil\\xff"));
}
