// kpd-appserver over PostgreSQL: the same figures loaded into SQLite and into a real PostgreSQL
// server answer alike; the pool, two instances over one database, and a database restart under a
// running app server.
#include "serverprocess.h"
#include "pgcluster.h"
#include "testfigures.h"

#include "kpd.grpc.pb.h"

#include <grpcpp/grpcpp.h>
#include <httplib.h>

#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <thread>
#include <vector>

namespace {

grpc::Status call(const QString& address, const QDate& day, kpd::rpc::InvokeReply& reply, int seconds = 20)
{
    auto stub = kpd::rpc::RemoteDataModule::NewStub(
        grpc::CreateChannel(address.toStdString(), grpc::InsecureChannelCredentials()));
    grpc::ClientContext context;
    context.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(seconds));
    return stub->Invoke(&context, testfigures::request(day), &reply);
}

// exit code, and stdout + stderr
std::pair<int, QString> runAppServer(const QStringList& args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral(KPD_APPSERVER_BIN), args);
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        return {-1, QStringLiteral("did not finish")};
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAll())};
}

// One figure of a server's /metrics (the first line that starts with name); -1 when it has none.
qint64 metric(const ServerProcess& server, const std::string& name)
{
    httplib::Client client("127.0.0.1", server.httpPort());
    const auto r = client.Get("/metrics");
    const size_t at = r ? r->body.find("\n" + name + ' ') : std::string::npos;
    return at == std::string::npos ? -1 : std::atoll(r->body.c_str() + at + name.size() + 2);
}

// Runs SQL (several statements) on an SQLite file or a PostgreSQL URI, as an ETL's own tool would; the
// output of the last statement.
bool runSql(const QString& db, const QString& sql, QString* output = nullptr)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    if (db.startsWith(QLatin1String("postgresql://")))
        p.start(QStringLiteral("psql"), {"-X", "-q", "-At", "-v", "ON_ERROR_STOP=1", "-d", db, "-c", sql});
    else
        p.start(QStringLiteral("sqlite3"), {"-bail", db, sql});
    const bool ok = p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (output)
        *output = QString::fromUtf8(p.readAll()).trimmed();
    return ok;
}

// The region-months whose kept totals differ from their branches' sums in the monthly summary (SQLite's
// REAL sums, kept by adding changes, may differ from a fresh sum in their last bits only).
QString regionTotalsOff(const QString& db)
{
    QString output;
    if (!runSql(db, QStringLiteral(
                    "SELECT COUNT(*) FROM (SELECT m.mes, f.cdareagere, COUNT(*) AS n, SUM(m.vrfatliq) AS a, "
                    "SUM(m.vrconsumo) AS b, SUM(m.vrmdo) AS c, SUM(m.vrdespesas) AS d FROM movimento_mensal m "
                    "JOIN filial f ON f.cdfilial = m.cdfilial WHERE m.qtdias > 0 GROUP BY m.mes, f.cdareagere) s "
                    "FULL JOIN (SELECT * FROM movimento_regional_mensal WHERE qtfiliais > 0) r "
                    "ON r.mes = s.mes AND r.cdareagere = s.cdareagere "
                    "WHERE s.mes IS NULL OR r.mes IS NULL OR r.qtfiliais <> s.n OR abs(r.vrfatliq - s.a) > 0.000001 "
                    "OR abs(r.vrconsumo - s.b) > 0.000001 OR abs(r.vrmdo - s.c) > 0.000001 OR abs(r.vrdespesas - s.d) > 0.000001"),
                &output))
        return output;
    if (output != QLatin1String("0"))
        return output + QStringLiteral(" region-months off");
    // And each region's days against the daily rows.
    if (!runSql(db, QStringLiteral(
                    "SELECT COUNT(*) FROM (SELECT d.dtmovimento, f.cdareagere, COUNT(*) AS n, SUM(d.vrfatliq) AS a "
                    "FROM movimento_diario d JOIN filial f ON f.cdfilial = d.cdfilial GROUP BY d.dtmovimento, f.cdareagere) s "
                    "FULL JOIN (SELECT * FROM movimento_regional_diario WHERE qtfiliais > 0) r "
                    "ON r.dtmovimento = s.dtmovimento AND r.cdareagere = s.cdareagere "
                    "WHERE s.n IS NULL OR r.qtfiliais IS NULL OR r.qtfiliais <> s.n OR abs(r.vrfatliq - s.a) > 0.000001"),
                &output))
        return output;
    return output == QLatin1String("0") ? QString() : output + QStringLiteral(" region-days off");
}

// How a server's answers came so far, from its /metrics: "memory N table N computed N".
QString answers(const ServerProcess& server)
{
    httplib::Client client("127.0.0.1", server.httpPort());
    const auto r = client.Get("/metrics");
    QStringList counts;
    for (const char* source : {"memory", "table", "computed"}) {
        const std::string key = std::string("kpd_answers_total{source=\"") + source + "\"} ";
        const size_t at = r ? r->body.find(key) : std::string::npos;
        counts << QStringLiteral("%1 %2").arg(QLatin1String(source))
                      .arg(at == std::string::npos ? -1 : std::atoi(r->body.c_str() + at + key.size()));
    }
    return counts.join(QLatin1Char(' '));
}

} // namespace

class TestPgsql : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void shouldGiveSamePacketsOnBothEngines_data();
    void shouldGiveSamePacketsOnBothEngines();
    void shouldServeTwoInstancesOverOneDatabase();
    void shouldKeepToItsPoolSize();
    void shouldRefuseBadDatabaseArguments_data();
    void shouldRefuseBadDatabaseArguments();
    void shouldCancelTheStatementOfACallGivenUp();
    void shouldFailCallsWhileDatabaseIsDownAndRecover();
    void shouldFollowPlainSqlWritesInTheMonthlySummary_data();
    void shouldFollowPlainSqlWritesInTheMonthlySummary();
    void shouldKeepAnAnswerUntilAWriteCommits_data();
    void shouldKeepAnAnswerUntilAWriteCommits();
    void shouldNeverHandOutWhatTheDataNoLongerSays_data();
    void shouldNeverHandOutWhatTheDataNoLongerSays();
    void shouldKeepNothingWhileItsRoleCannotRemakeTheTriggers();
    void shouldHandOutOnlyAnswersSealedByThisBuild();
    void shouldKeepOnlyMonthsOfTheDataWithinItsMemory();

private:
    QStringList sqliteDump(const QDate& day);
    QString freshDatabase(bool postgres);

    int m_databases = 0;

    QTemporaryDir m_dir;
    PgCluster m_cluster;
    QString m_sqlitePath;
    ServerProcess m_sqlite;
    ServerProcess m_pg;
};

void TestPgsql::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Loud on purpose: a machine without the driver or the server must not pass these tests.
    QVERIFY2(QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL")),
             "Qt's PostgreSQL driver is missing (Debian package libqt6sql6-psql)");
    QString error;
    QVERIFY2(m_cluster.start(&error), qPrintable(error));

    const QString csv = m_dir.filePath(QStringLiteral("csv"));
    QVERIFY(QDir().mkpath(csv));
    QVERIFY(testfigures::write(csv));
    m_sqlitePath = m_dir.filePath(QStringLiteral("figures.db"));
    for (const QString& db : {m_sqlitePath, m_cluster.uri()}) {
        const auto [code, output] = runAppServer({"--import", csv, "--db", db, "--init-schema"});
        QVERIFY2(code == 0, qPrintable(output));
        QVERIFY2(output.contains(QStringLiteral("movimento_diario.csv: 984 linhas")), qPrintable(output));
        QCOMPARE(regionTotalsOff(db), QString());
    }
    QVERIFY2(m_sqlite.start({"--db", m_sqlitePath}, &error), qPrintable(error));
    QVERIFY2(m_pg.start({"--db", m_cluster.uri(), "--db-pool", "2"}, &error), qPrintable(error));
    QTRY_VERIFY(m_pg.log().contains(QStringLiteral("(2 conexões)")));
    // The import kept the monthly summary in step: nothing for the server to sum again at start.
    QVERIFY2(!m_sqlite.log().contains(QStringLiteral("resumo mensal")), qPrintable(m_sqlite.log()));
    QVERIFY2(!m_pg.log().contains(QStringLiteral("resumo mensal")), qPrintable(m_pg.log()));
}

QStringList TestPgsql::sqliteDump(const QDate& day)
{
    kpd::rpc::InvokeReply reply;
    const grpc::Status status = call(m_sqlite.address(), day, reply);
    if (!status.ok())
        return {QStringLiteral("status %1").arg(QString::fromStdString(status.error_message()))};
    return testfigures::dump(reply);
}

void TestPgsql::shouldGiveSamePacketsOnBothEngines_data()
{
    QTest::addColumn<QDate>("day");
    for (const QDate& d : testfigures::months())
        QTest::newRow(qPrintable(d.toString(Qt::ISODate))) << d;
}

void TestPgsql::shouldGiveSamePacketsOnBothEngines()
{
    QFETCH(QDate, day);
    kpd::rpc::InvokeReply reply;
    const grpc::Status status = call(m_pg.address(), day, reply);
    QVERIFY2(status.ok(), status.error_message().c_str());
    QCOMPARE(reply.result().kind_case(), kpd::rpc::Variant::kIntValue);
    const QStringList expected = sqliteDump(day);
    QCOMPARE(testfigures::dump(reply), expected);

    // The fixture is meant to cover these cases; a changed fixture must not hollow the comparison.
    const bool withFigures = day.year() == 2024 && day.month() != 2 && day.month() != 5;
    QCOMPARE(expected.filter(QStringLiteral("arg1 row ")).isEmpty(), !withFigures);
    if (withFigures) {
        QVERIFY(expected.filter(QRegularExpression(QStringLiteral("^arg1 row \"CO\"\\|1\\|0\\|null"))).size() == 1);
        QVERIFY(expected.filter(QStringLiteral("\"XX\"")).isEmpty());
    }
}

void TestPgsql::shouldServeTwoInstancesOverOneDatabase()
{
    ServerProcess second;
    QString error;
    QVERIFY2(second.start({"--db", m_cluster.uri(), "--db-pool", "2"}, &error), qPrintable(error));
    const QStringList addresses{m_pg.address(), second.address()};

    // As a load balancer would: calls spread over both instances, concurrently.
    QHash<QDate, QStringList> expected;
    for (const QDate& d : testfigures::months())
        expected.insert(d, sqliteDump(d));
    std::atomic<int> wrong{0};
    std::vector<int> served(2, 0);
    std::vector<std::thread> clients;
    std::mutex mutex;
    QStringList failures;
    for (int t = 0; t < 6; ++t) {
        clients.emplace_back([&, t] {
            for (int i = 0; i < 6; ++i) {
                const int instance = (t + i) % 2;
                const QDate day = testfigures::months().at((t * 6 + i) % testfigures::months().size());
                kpd::rpc::InvokeReply reply;
                const grpc::Status status = call(addresses[instance], day, reply);
                std::lock_guard lock(mutex);
                if (!status.ok() || testfigures::dump(reply) != expected.value(day)) {
                    ++wrong;
                    failures << QStringLiteral("%1 on instance %2: %3").arg(day.toString(Qt::ISODate)).arg(instance)
                                    .arg(status.ok() ? testfigures::dump(reply).join(QLatin1Char('\n'))
                                                     : QString::fromStdString(status.error_message()));
                }
                ++served[size_t(instance)];
            }
        });
    }
    for (auto& c : clients)
        c.join();
    QVERIFY2(wrong == 0, qPrintable(failures.join(QStringLiteral("\n\n"))));
    QCOMPARE(served[0], 18);
    QCOMPARE(served[1], 18);
    QVERIFY(second.stop());
}

void TestPgsql::shouldKeepToItsPoolSize()
{
    const QString name = QStringLiteral("kpd-pool-test");
    ServerProcess server;
    QString error;
    QVERIFY2(server.start({"--db", m_cluster.uri() + QStringLiteral("?application_name=") + name, "--db-pool", "3"}, &error),
             qPrintable(error));
    std::vector<std::thread> clients;
    std::atomic<int> failed{0};
    for (int t = 0; t < 12; ++t) {
        clients.emplace_back([&, t] {
            kpd::rpc::InvokeReply reply;
            if (!call(server.address(), testfigures::months().at(t % 6), reply).ok() || reply.result().int_value() != 0)
                ++failed;
        });
    }
    for (auto& c : clients)
        c.join();
    QCOMPARE(failed.load(), 0);
    QString count;
    QVERIFY(m_cluster.psql(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE application_name = '%1'").arg(name), &count));
    QVERIFY2(count.toInt() >= 1 && count.toInt() <= 3, qPrintable(count));
    QVERIFY(server.stop());
    // Stopping the server closes its connections.
    QTRY_VERIFY_WITH_TIMEOUT(m_cluster.psql(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE application_name = '%1'").arg(name), &count)
                                 && count == QLatin1String("0"),
                             10000);
}

void TestPgsql::shouldRefuseBadDatabaseArguments_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("mentions");
    QTest::newRow("password in the URI") << QStringList{"--db", "postgresql://postgres:segredo@127.0.0.1:5432/kpd"} << 1
                                         << "PGPASSWORD";
    QTest::newRow("password parameter") << QStringList{"--db", "postgresql://postgres@127.0.0.1:5432/kpd?password=x"} << 1
                                        << "~/.pgpass";
    QTest::newRow("nobody listening") << QStringList{"--db", "postgresql://postgres@127.0.0.1:1/kpd"} << 1
                                      << "Não foi possível abrir o banco de dados \"postgresql://postgres@127.0.0.1:1/kpd\"";
    QTest::newRow("database without tables") << QStringList{"--db", QStringLiteral("postgresql://postgres@127.0.0.1:%1/postgres")} << 1
                                             << "não tem a tabela";
    QTest::newRow("pool of none") << QStringList{"--db", "x.db", "--db-pool", "0"} << 2 << "--db-pool";
}

void TestPgsql::shouldRefuseBadDatabaseArguments()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, mentions);
    const QString port = m_cluster.uri().section(QLatin1Char(':'), -1).section(QLatin1Char('/'), 0, 0);
    for (QString& a : args)
        a.replace(QStringLiteral("%1"), port);
    const auto [code, output] = runAppServer(args + QStringList{"--listen", "127.0.0.1:0"});
    QCOMPARE(code, exitCode);
    QVERIFY2(output.contains(mentions), qPrintable(output));
    QVERIFY2(!output.contains(QStringLiteral("segredo")), qPrintable(output));
}

void TestPgsql::shouldCancelTheStatementOfACallGivenUp()
{
    // The daily figures seen through a view that sleeps half a minute, in a schema searched first.
    QVERIFY(m_cluster.psql(QStringLiteral("CREATE SCHEMA IF NOT EXISTS lenta; CREATE OR REPLACE VIEW lenta.movimento_diario AS "
                                          "SELECT m.* FROM public.movimento_diario m CROSS JOIN (SELECT pg_sleep(30)) s")));
    const QString name = QStringLiteral("kpd-lenta");
    ServerProcess server;
    QString error;
    QVERIFY2(server.start({"--db", m_cluster.uri() + "?options=-csearch_path%3Dlenta,public&application_name=" + name,
                           "--db-pool", "1"},
                          &error),
             qPrintable(error));
    kpd::rpc::InvokeReply reply;
    QCOMPARE(call(server.address(), QDate(2024, 3, 15), reply, 1).error_code(), grpc::StatusCode::DEADLINE_EXCEEDED);
    // The statement was cancelled on the database, not left to sleep.
    QString active;
    QTRY_VERIFY_WITH_TIMEOUT(m_cluster.psql(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE application_name = "
                                                           "'%1' AND state = 'active'").arg(name), &active)
                                 && active == QLatin1String("0"),
                             3000);
    QTRY_VERIFY2(server.log().contains(QStringLiteral(" ms DEADLINE_EXCEEDED: ")), qPrintable(server.log()));
    QVERIFY(server.stop());
}

void TestPgsql::shouldFailCallsWhileDatabaseIsDownAndRecover()
{
    const QDate march(2024, 3, 15);
    kpd::rpc::InvokeReply before;
    QVERIFY(call(m_pg.address(), march, before).ok());
    QCOMPARE(before.result().int_value(), 0);

    QString error;
    QVERIFY2(m_cluster.stop(&error), qPrintable(error));
    // Every call while the database is away fails quickly with a message, none hangs or kills the
    // server. The first meets the broken connection; the others find nobody to connect to.
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer timer;
        timer.start();
        kpd::rpc::InvokeReply reply;
        const grpc::Status status = call(m_pg.address(), march, reply);
        QVERIFY2(status.ok(), status.error_message().c_str());
        QCOMPARE(reply.result().kind_case(), kpd::rpc::Variant::kTextValue);
        const QString message = QString::fromStdString(reply.result().text_value());
        // In words a manager can act on; what happened, for support, in the log.
        QCOMPARE(message, QStringLiteral("O servidor não consegue acessar o banco de dados agora; tente de novo em "
                                         "alguns minutos e, se continuar, avise o suporte."));
        QVERIFY2(timer.elapsed() < 15000, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(reply.args(1).kind_case(), kpd::rpc::Variant::KIND_NOT_SET);   // arguments as they were sent
    }
    QCOMPARE(m_pg.process().state(), QProcess::Running);
    QTRY_VERIFY(m_pg.log().contains(QStringLiteral("FALHA: ")));
    QTRY_VERIFY(m_pg.log().contains(QStringLiteral("A conexão com o banco de dados foi perdida")));
    QTRY_VERIFY(m_pg.log().contains(QStringLiteral("Não foi possível abrir o banco de dados")));

    QVERIFY2(m_cluster.start(&error), qPrintable(error));
    kpd::rpc::InvokeReply after;
    const grpc::Status status = call(m_pg.address(), march, after);
    QVERIFY2(status.ok(), status.error_message().c_str());
    QVERIFY2(after.result().kind_case() == kpd::rpc::Variant::kIntValue,
             after.result().text_value().c_str());
    QCOMPARE(testfigures::dump(after), testfigures::dump(before));
    QVERIFY(m_pg.stop());
}

void TestPgsql::shouldFollowPlainSqlWritesInTheMonthlySummary_data()
{
    QTest::addColumn<bool>("postgres");
    QTest::newRow("sqlite") << false;
    QTest::newRow("postgresql") << true;
}

// A company's own tools write the tables without --import: every kind of write reaches the monthly summary
// and the data version, and a month read from the summary (and kept between calls) equals the month summed
// from the daily rows (--no-summary) on every call.
void TestPgsql::shouldFollowPlainSqlWritesInTheMonthlySummary()
{
    QFETCH(bool, postgres);
    const QStringList writes{
        // a month that had none, a region that had none, amounts in cents
        "INSERT INTO movimento_diario VALUES (2, '2024-02-10', 1234.56, 400.01, 500.02, 100.03)",
        "INSERT INTO movimento_diario VALUES (2, '2024-02-20', 765.43, 300.07, 200.11, 99.99)",
        "INSERT INTO movimento_diario VALUES (13, '2024-03-02', 999.99, 10.10, 20.20, 30.30)",
        "UPDATE movimento_diario SET vrfatliq = vrfatliq + 0.07, vrconsumo = vrconsumo * 1.5 "
        "WHERE cdfilial IN (1, 5) AND dtmovimento >= '2024-03-01' AND dtmovimento < '2024-03-11'",
        // into another month (April had no rows of branch 2), and into another branch
        "UPDATE movimento_diario SET dtmovimento = '2024-04-05' WHERE cdfilial = 2 AND dtmovimento = '2024-03-05'",
        "UPDATE movimento_diario SET cdfilial = 13 WHERE cdfilial = 8 AND dtmovimento = '2024-01-20'",
        // every row of one branch-month, and one row of another
        "DELETE FROM movimento_diario WHERE cdfilial = 3 AND dtmovimento >= '2024-01-01' AND dtmovimento < '2024-02-01'",
        "DELETE FROM movimento_diario WHERE cdfilial = 7 AND dtmovimento = '2024-03-15'",
        // before later days of its month
        "INSERT INTO movimento_diario VALUES (7, '2024-03-15', 0.1, 0.2, 0.3, 0.4)",
        // an ETL's upsert of days that exist, the last of its month among them
        "INSERT INTO movimento_diario VALUES (1, '2024-03-31', 1.5, 2.5, 3.5, 4.5), (4, '2024-04-10', 9.5, 1, 1, 1) "
        "ON CONFLICT (cdfilial, dtmovimento) DO UPDATE SET vrfatliq = excluded.vrfatliq, vrmdo = excluded.vrmdo",
        // the other tables a month's answer is read from
        "UPDATE estoque_mensal SET vrestoque = vrestoque * 3 WHERE mes = '2024-03-01'",
        "INSERT INTO meta_mensal VALUES ('2024-04-01', 'TOTAL', 'faturamento', 5000)",
        "UPDATE filial SET nmfilial = 'Filial renomeada' WHERE cdfilial = 1",
        "INSERT INTO regional VALUES ('NV', 'Nova')",
        "UPDATE filial SET cdareagere = 'NV' WHERE cdfilial = 4",
        "INSERT INTO carga_etl VALUES ('2024-06-30 23:00:00')",
    };
    QString error;
    QString db = m_sqlitePath;
    QStringList ordered = writes;
    if (postgres) {
        QVERIFY2(m_cluster.start(&error), qPrintable(error));   // the test before stops it
        db = m_cluster.uri();
        // A loader whose search_path finds its own staging tables of the same names first: the summary's
        // triggers still keep the server's tables.
        QVERIFY2(m_cluster.psql(QStringLiteral("CREATE SCHEMA IF NOT EXISTS carga; CREATE TABLE IF NOT EXISTS carga.movimento_mensal "
                                               "(LIKE public.movimento_mensal INCLUDING ALL); CREATE TABLE IF NOT EXISTS carga.filial (LIKE public.filial INCLUDING ALL); "
                                               "CREATE TABLE IF NOT EXISTS carga.estoque_mensal (LIKE public.estoque_mensal INCLUDING ALL); "
                                               "CREATE TABLE IF NOT EXISTS carga.movimento_regional_mensal (LIKE public.movimento_regional_mensal INCLUDING ALL); "
                                               "CREATE TABLE IF NOT EXISTS carga.movimento_regional_diario (LIKE public.movimento_regional_diario INCLUDING ALL)"),
                                &error),
                 qPrintable(error));
        ordered.insert(1, QStringLiteral("SET search_path = carga, public; "
                                         "INSERT INTO public.movimento_diario VALUES (5, '2024-02-15', 800.50, 300.25, 200.75, 50.5)"));
    }
    ServerProcess summary;
    ServerProcess daily;
    QVERIFY2(summary.start({"--db", db}, &error), qPrintable(error));
    QVERIFY2(daily.start({"--db", db, "--no-summary"}, &error), qPrintable(error));
    const QList<QDate> months{QDate(2024, 1, 9), QDate(2024, 2, 9), QDate(2024, 3, 9), QDate(2024, 4, 9)};
    QList<QStringList> before;
    for (const QDate& month : months) {
        kpd::rpc::InvokeReply reply;
        QVERIFY(call(summary.address(), month, reply).ok());
        before << testfigures::dump(reply);
    }

    // After each write, not once at the end: a table whose writes the kept answers missed would hide behind
    // a later write of another table.
    QSqlDatabase conn;
    if (!postgres) {
        conn = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("writer"));
        conn.setDatabaseName(m_sqlitePath);
        QVERIFY(conn.open());
    }
    QList<bool> changed(months.size(), false);
    for (const QString& sql : ordered) {
        if (postgres) {
            QVERIFY2(m_cluster.psql(sql, &error), qPrintable(sql + QStringLiteral(": ") + error));
        } else {
            QSqlQuery q(conn);
            QVERIFY2(q.exec(sql), qPrintable(sql + QStringLiteral(": ") + q.lastError().text()));
        }
        QVERIFY2(regionTotalsOff(db).isEmpty(), qPrintable(sql + QStringLiteral(": ") + regionTotalsOff(db)));
        for (int i = 0; i < months.size(); ++i) {
            kpd::rpc::InvokeReply fromSummary;
            kpd::rpc::InvokeReply fromDays;
            QVERIFY(call(summary.address(), months[i], fromSummary).ok());
            QVERIFY(call(daily.address(), months[i], fromDays).ok());
            const QStringList expected = testfigures::dump(fromDays);
            QVERIFY2(testfigures::dump(fromSummary) == expected,
                     qPrintable(QStringLiteral("%1 after: %2").arg(months[i].toString(Qt::ISODate), sql)));
            changed[i] = changed[i] || expected != before[i];
        }
    }
    conn = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("writer"));
    QCOMPARE(changed, QList<bool>(months.size(), true));   // every month of the test is touched by some write
}

void TestPgsql::shouldKeepAnAnswerUntilAWriteCommits_data()
{
    shouldFollowPlainSqlWritesInTheMonthlySummary_data();
}

// A month is worked out once per change of the data: a refused load and a rolled-back write leave the kept
// answer in use; on PostgreSQL another instance hands out what one worked out; a committed write is in the
// next answer of every instance.
void TestPgsql::shouldKeepAnAnswerUntilAWriteCommits()
{
    QFETCH(bool, postgres);
    const QString db = postgres ? m_cluster.uri() : m_sqlitePath;
    const auto write = [&](const QString& sql) {
        QString output;
        if (postgres)
            return m_cluster.psql(sql, &output);
        return QProcess::execute(QStringLiteral("sqlite3"), {m_sqlitePath, sql}) == 0;
    };
    // A version no instance has an answer of yet.
    QVERIFY(write(QStringLiteral("INSERT INTO carga_etl VALUES ('2024-07-01 00:00:00')")));
    ServerProcess first;
    QString error;
    QVERIFY2(first.start({"--db", db, "--metrics-only", "127.0.0.1:0"}, &error), qPrintable(error));
    const QDate march(2024, 3, 9);
    kpd::rpc::InvokeReply reply;
    QVERIFY(call(first.address(), march, reply).ok());
    const QStringList before = testfigures::dump(reply);
    QVERIFY(call(first.address(), march, reply).ok());
    QCOMPARE(answers(first), QStringLiteral("memory 1 table 0 computed 1"));

    const QString bad = m_dir.filePath(QStringLiteral("bad"));
    QVERIFY(QDir().mkpath(bad));
    QFile file(bad + QStringLiteral("/filial.csv"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("cdfilial,nmfilial,cdareagere\n1,Outra,ZZ\n");
    file.close();
    QCOMPARE(runAppServer({"--import", bad, "--db", db}).first, 1);
    QVERIFY(write(QStringLiteral("BEGIN; UPDATE movimento_diario SET vrfatliq = 0; ROLLBACK;")));
    QVERIFY(call(first.address(), march, reply).ok());
    QCOMPARE(testfigures::dump(reply), before);
    QCOMPARE(answers(first), QStringLiteral("memory 2 table 0 computed 1"));

    ServerProcess second;
    if (postgres) {
        QTRY_VERIFY(m_cluster.psql(QStringLiteral("SELECT count(*) FROM resposta_guardada WHERE chave = 'getCkpData.reply/4 2024-03-01'"),
                                   &error) && error == QLatin1String("1"));
        QVERIFY2(second.start({"--db", db, "--metrics-only", "127.0.0.1:0"}, &error), qPrintable(error));
        QVERIFY(call(second.address(), march, reply).ok());
        QCOMPARE(testfigures::dump(reply), before);
        QCOMPARE(answers(second), QStringLiteral("memory 0 table 1 computed 0"));
    }

    QVERIFY(write(QStringLiteral("UPDATE movimento_diario SET vrfatliq = vrfatliq + 100000 WHERE dtmovimento = '2024-03-05'")));
    QVERIFY(call(first.address(), march, reply).ok());
    const QStringList after = testfigures::dump(reply);
    QVERIFY(after != before);
    if (postgres) {
        QVERIFY(call(second.address(), march, reply).ok());
        QCOMPARE(testfigures::dump(reply), after);
        QVERIFY(second.stop());
        // Every version was read on the callers' own threads.
        QVERIFY2(!second.log().contains(QStringLiteral("versão dos dados não pôde")), qPrintable(second.log()));
    }
    QVERIFY(first.stop());
}

// A database of its own with the test's figures, for a test that changes its tables.
QString TestPgsql::freshDatabase(bool postgres)
{
    const QString name = QStringLiteral("kpd_%1").arg(++m_databases);
    QString db = m_dir.filePath(name + QStringLiteral(".db"));
    if (postgres) {
        if (!m_cluster.psql(QStringLiteral("CREATE DATABASE %1").arg(name)))
            return {};
        db = QString(m_cluster.uri()).replace(QRegularExpression(QStringLiteral("/kpd$")), QLatin1Char('/') + name);
    }
    const auto [code, output] = runAppServer({"--import", m_dir.filePath(QStringLiteral("csv")), "--db", db, "--init-schema"});
    return code == 0 ? db : QString();
}

void TestPgsql::shouldNeverHandOutWhatTheDataNoLongerSays_data()
{
    QTest::addColumn<bool>("postgres");
    QTest::addColumn<QStringList>("steps");
    const QString target = QStringLiteral("INSERT INTO meta_mensal VALUES ('2024-03-01', 'TOTAL', 'consumo', %1)");
    // The version as it was before the first step, as a backup put back brings it, and the corrected load
    // before any call.
    const QStringList restore{target.arg(99),
                              "DELETE FROM meta_mensal; UPDATE versao_dados SET versao = {versao}; " + target.arg(10)};
    // CREATE new, fill, DROP old, RENAME new; then a write to the table swapped in.
    const QStringList swap{"CREATE TABLE meta_nova AS SELECT * FROM meta_mensal; " + target.arg(10).replace("meta_mensal", "meta_nova")
                               + "; DROP TABLE meta_mensal; ALTER TABLE meta_nova RENAME TO meta_mensal",
                           "UPDATE meta_mensal SET vrmeta = 40"};
    const QStringList summary{"UPDATE movimento_mensal SET vrfatliq = vrfatliq + 1000000 WHERE mes = '2024-03-01'"};
    for (const bool postgres : {false, true}) {
        const char* engine = postgres ? "postgresql" : "sqlite";
        QTest::addRow("%s: backup put back, then loaded again", engine) << postgres << restore;
        QTest::addRow("%s: table swapped in by an ETL", engine) << postgres << swap;
        QTest::addRow("%s: direct write of the summary", engine) << postgres << summary;
    }
    QTest::newRow("postgresql: replica mode") << true
        << QStringList{"SET session_replication_role = replica; " + target.arg(10),
                       "SET session_replication_role = replica; INSERT INTO movimento_diario VALUES (13, '2024-03-02', 5000, 1, 1, 1)"};
    QTest::newRow("postgresql: triggers off and on") << true
        << QStringList{"ALTER TABLE meta_mensal DISABLE TRIGGER USER; " + target.arg(10) + "; ALTER TABLE meta_mensal ENABLE TRIGGER USER"};
    QTest::newRow("postgresql: the loader's own versao_dados") << true
        << QStringList{"CREATE SCHEMA carga; CREATE TABLE carga.versao_dados AS SELECT * FROM public.versao_dados; "
                       "SET search_path = carga, public; " + target.arg(10)};
    QTest::newRow("postgresql: rows in a table inheriting the targets") << true
        << QStringList{"CREATE TABLE meta_filha () INHERITS (meta_mensal); INSERT INTO meta_filha VALUES ('2024-03-01', 'TOTAL', 'consumo', 10)"};
}

// Whatever an ETL or a DBA does to the tables, a server that keeps answers hands out what a server that
// computes every call (--no-keep) does, after every step.
void TestPgsql::shouldNeverHandOutWhatTheDataNoLongerSays()
{
    QFETCH(bool, postgres);
    QFETCH(QStringList, steps);
    QString error;
    if (postgres)
        QVERIFY2(m_cluster.start(&error), qPrintable(error));
    const QString db = freshDatabase(postgres);
    QVERIFY(!db.isEmpty());
    ServerProcess keeping;
    ServerProcess computing;
    QVERIFY2(keeping.start({"--db", db, "--metrics-only", "127.0.0.1:0"}, &error), qPrintable(error));
    QVERIFY2(computing.start({"--db", db, "--no-keep"}, &error), qPrintable(error));
    // And, where the summary must follow the daily rows, a server that sums them.
    ServerProcess summing;
    const bool fromDays = !QString(QTest::currentDataTag()).contains(QLatin1String("summary"));
    if (fromDays)
        QVERIFY2(summing.start({"--db", db, "--no-keep", "--no-summary"}, &error), qPrintable(error));
    QString version;
    QVERIFY(runSql(db, QStringLiteral("SELECT versao FROM versao_dados"), &version));
    const QDate march(2024, 3, 9);
    const auto same = [&](const QString& after) {
        kpd::rpc::InvokeReply kept;
        kpd::rpc::InvokeReply computed;
        // Twice: the second is the one handed a kept answer.
        for (int i = 0; i < 2; ++i) {
            if (!call(keeping.address(), march, kept).ok() || !call(computing.address(), march, computed).ok())
                return QStringLiteral("call failed after %1").arg(after);
            if (testfigures::dump(kept) != testfigures::dump(computed))
                return QStringLiteral("stale after %1").arg(after);
            kpd::rpc::InvokeReply summed;
            if (fromDays && (!call(summing.address(), march, summed).ok() || testfigures::dump(summed) != testfigures::dump(computed)))
                return QStringLiteral("summary out of step after %1").arg(after);
        }
        return QString();
    };
    QCOMPARE(same(QStringLiteral("the start")), QString());
    kpd::rpc::InvokeReply first;
    QVERIFY(call(computing.address(), march, first).ok());
    for (QString step : steps) {
        step.replace(QLatin1String("{versao}"), version);
        QVERIFY2(runSql(db, step, &error), qPrintable(step + QStringLiteral(": ") + error));
        QCOMPARE(same(step), QString());
    }
    kpd::rpc::InvokeReply last;
    QVERIFY(call(computing.address(), march, last).ok());
    QVERIFY(testfigures::dump(last) != testfigures::dump(first));   // the steps did change the month
    QVERIFY(keeping.stop());
}

// A server whose role may only read, over a table an ETL swapped in: every call computes, the log and
// /metrics say why, an instance started then does the same, and both keep answers again once the loading
// role has made the triggers again.
void TestPgsql::shouldKeepNothingWhileItsRoleCannotRemakeTheTriggers()
{
    QString error;
    QVERIFY2(m_cluster.start(&error), qPrintable(error));
    const QString db = freshDatabase(true);
    QVERIFY(!db.isEmpty());
    m_cluster.psql(QStringLiteral("CREATE ROLE kpd_leitura LOGIN"));
    QVERIFY(runSql(db, QStringLiteral("GRANT SELECT ON ALL TABLES IN SCHEMA public TO kpd_leitura")));
    const QString reader = QString(db).replace(QLatin1String("postgres@"), QLatin1String("kpd_leitura@"));
    ServerProcess before;
    ServerProcess computing;
    QVERIFY2(before.start({"--db", reader, "--metrics-only", "127.0.0.1:0"}, &error), qPrintable(error));
    QVERIFY2(computing.start({"--db", db, "--no-keep"}, &error), qPrintable(error));
    const QDate march(2024, 3, 9);
    kpd::rpc::InvokeReply reply;
    QVERIFY(call(before.address(), march, reply).ok());
    QVERIFY(runSql(db, QStringLiteral("CREATE TABLE meta_nova AS SELECT * FROM meta_mensal; "
                                      "INSERT INTO meta_nova VALUES ('2024-03-01', 'TOTAL', 'consumo', 10); DROP TABLE meta_mensal; "
                                      "ALTER TABLE meta_nova RENAME TO meta_mensal; GRANT SELECT ON meta_mensal TO kpd_leitura")));
    ServerProcess after;
    QVERIFY2(after.start({"--db", reader, "--metrics-only", "127.0.0.1:0"}, &error), qPrintable(error));
    QVERIFY(call(computing.address(), march, reply).ok());
    const QStringList truth = testfigures::dump(reply);
    for (ServerProcess* server : {&before, &after}) {
        for (int i = 0; i < 2; ++i) {
            QVERIFY(call(server->address(), march, reply).ok());
            QCOMPARE(testfigures::dump(reply), truth);
        }
        QCOMPARE(metric(*server, "kpd_data_version_sound"), 0);
        QTRY_VERIFY2(server->log().contains(QStringLiteral("nenhuma resposta é guardada")), qPrintable(server->log()));
    }
    const qint64 kept = metric(after, "kpd_answers_total{source=\"memory\"}");

    const auto [code, output] = runAppServer({"--rebuild-summary", "--db", db});
    QVERIFY2(code == 0, qPrintable(output));
    QCOMPARE(regionTotalsOff(db), QString());
    for (ServerProcess* server : {&before, &after}) {
        for (int i = 0; i < 2; ++i)
            QVERIFY(call(server->address(), march, reply).ok());
        QCOMPARE(testfigures::dump(reply), truth);
        QCOMPARE(metric(*server, "kpd_data_version_sound"), 1);
    }
    QVERIFY(metric(after, "kpd_answers_total{source=\"memory\"}") > kept);
    QVERIFY(before.stop());
    QVERIFY(after.stop());
}

// resposta_guardada written by anyone but a server of this build (a role given the right by mistake, a
// damaged row, another version during an upgrade) is never handed out, nor read whole when too big.
void TestPgsql::shouldHandOutOnlyAnswersSealedByThisBuild()
{
    QString error;
    QVERIFY2(m_cluster.start(&error), qPrintable(error));
    const QString db = freshDatabase(true);
    QVERIFY(!db.isEmpty());
    const QDate march(2024, 3, 9);
    kpd::rpc::InvokeReply reply;
    QStringList truth;
    {
        ServerProcess computing;
        QVERIFY2(computing.start({"--db", db, "--no-keep"}, &error), qPrintable(error));
        QVERIFY(call(computing.address(), march, reply).ok());
        truth = testfigures::dump(reply);
    }
    const QString key = QStringLiteral("'getCkpData.reply/4 2024-03-01'");
    QVERIFY(runSql(db, QStringLiteral("SELECT 1 FROM resposta_guardada WHERE chave = %1").arg(key), &error));
    QCOMPARE(error, QStringLiteral("1"));   // the import kept the month
    const QStringList forgeries{
        // another answer's bytes under this key, as a role with the right to write could
        QStringLiteral("UPDATE resposta_guardada SET resposta = (SELECT resposta FROM resposta_guardada WHERE chave = "
                       "'getCkpData.reply/4 2024-02-01') WHERE chave = %1").arg(key),
        // the seal's mark before bytes of one's own
        QStringLiteral("UPDATE resposta_guardada SET resposta = decode('4b504401', 'hex') || substring(resposta from 40) WHERE chave = %1").arg(key),
        // 40 MiB
        QStringLiteral("UPDATE resposta_guardada SET resposta = convert_to(repeat('x', 41943040), 'UTF8') WHERE chave = %1").arg(key),
    };
    for (const QString& forgery : forgeries) {
        QVERIFY2(runSql(db, forgery, &error), qPrintable(error));
        ServerProcess server;
        QVERIFY2(server.start({"--db", db, "--metrics-only", "127.0.0.1:0"}, &error), qPrintable(error));
        QVERIFY(call(server.address(), march, reply).ok());
        QCOMPARE(testfigures::dump(reply), truth);
        QCOMPARE(metric(server, "kpd_answers_refused_total"), 1);
        QVERIFY(server.stop());
    }
}

// A sweep of months without figures keeps nothing; the answers kept in memory stay within --keep-memory.
void TestPgsql::shouldKeepOnlyMonthsOfTheDataWithinItsMemory()
{
    QString error;
    QVERIFY2(m_cluster.start(&error), qPrintable(error));
    const QString db = freshDatabase(true);
    QVERIFY(!db.isEmpty());
    ServerProcess server;
    QVERIFY2(server.start({"--db", db, "--metrics-only", "127.0.0.1:0", "--keep-memory", "1"}, &error), qPrintable(error));
    kpd::rpc::InvokeReply reply;
    for (int year : {1, 1999, 2030, 9999})
        for (int month = 1; month <= 12; ++month)
            QVERIFY(call(server.address(), QDate(year, month, 1), reply).ok());
    for (const QDate& day : testfigures::months())
        QVERIFY(call(server.address(), day, reply).ok());
    QString rows;
    // Every form of a month is kept under the version of the import and the server's calls, and no other.
    QVERIFY(runSql(db, QStringLiteral("SELECT count(*) FROM resposta_guardada"), &rows) && rows.toInt() > 0);
    QTRY_VERIFY(runSql(db, QStringLiteral("SELECT count(*) FROM resposta_guardada WHERE substring(chave from "
                                          "'[0-9]{4}-[0-9]{2}-[0-9]{2}') NOT BETWEEN '2000-01-01' AND '2029-12-31'"), &rows)
                && rows == QLatin1String("0"));
    QVERIFY(runSql(db, QStringLiteral("SELECT count(DISTINCT versao) FROM resposta_guardada"), &rows));
    QCOMPARE(rows, QStringLiteral("1"));
    const qint64 bytes = metric(server, "kpd_answers_memory_bytes");
    QVERIFY2(bytes > 0 && bytes <= 1024 * 1024, qPrintable(QString::number(bytes)));
    QVERIFY(server.stop());
}

QTEST_GUILESS_MAIN(TestPgsql)
#include "tst_pgsql.moc"
