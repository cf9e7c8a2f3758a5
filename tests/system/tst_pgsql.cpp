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

private:
    QStringList sqliteDump(const QDate& day);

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
    if (postgres) {
        QVERIFY2(m_cluster.start(&error), qPrintable(error));   // the test before stops it
        db = m_cluster.uri();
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
    for (const QString& sql : writes) {
        if (postgres) {
            QVERIFY2(m_cluster.psql(sql, &error), qPrintable(sql + QStringLiteral(": ") + error));
        } else {
            QSqlQuery q(conn);
            QVERIFY2(q.exec(sql), qPrintable(sql + QStringLiteral(": ") + q.lastError().text()));
        }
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
        QTRY_VERIFY(m_cluster.psql(QStringLiteral("SELECT count(*) FROM resposta_guardada WHERE chave = 'getCkpData.reply/3 2024-03-01'"),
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

QTEST_GUILESS_MAIN(TestPgsql)
#include "tst_pgsql.moc"
