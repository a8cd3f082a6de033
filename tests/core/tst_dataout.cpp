// SPDX-License-Identifier: GPL-3.0-or-later
// Data out's pure parts: the settings' rules, the lines of the line protocol,
// the write request of each database, the page's secrets and the cursor file.
#include "core/DataOut.h"
#include "core/Forms.h"

#include <QtTest>

namespace {
QString qs(const std::string &s) { return QString::fromStdString(s); }

core::DataOutSettings influx1()
{
    core::DataOutSettings s;
    s.on = true;
    s.kind = "influxdb1";
    s.url = "http://192.168.1.20:8086/";
    s.database = "turbines";
    s.user = "shed";
    s.password = "pa:ss word";
    return s;
}
} // namespace

class TestDataOut : public QObject {
    Q_OBJECT
private slots:
    void minuteAndDayLines_data()
    {
        QTest::addColumn<bool>("day");
        QTest::addColumn<bool>("withWind");
        QTest::addColumn<bool>("imported");
        QTest::addColumn<QString>("site");
        QTest::addColumn<QString>("line");
        const QString values = "volts_mean=12.5,volts_min=12.25,volts_max=12.75,amps_mean=3.33,amps_min=3.3,"
                               "amps_max=3.36,watts_mean=41.62,watts_min=41,watts_max=42.25,";
        QTest::newRow("a measured minute")
            << false << true << false << "Shed North, 2=b"
            << "veldra_minute,site=Shed\\ North\\,\\ 2\\=b " + values
                   + "wind_mean=4.47,wind_min=4.47,wind_max=4.47,energy_wh=0.694,data_s=48,nodata_s=12,load_s=0,"
                     "frames=2i,rejected=1i,imported=0i,category=7i 1774745880\n";
        // A minute without a wind value sends none (no 0 that looks measured).
        QTest::newRow("no wind, imported")
            << false << false << true << "shed"
            << "veldra_minute,site=shed " + values
                   + "energy_wh=0.694,data_s=48,nodata_s=12,load_s=0,frames=2i,rejected=1i,imported=1i,category=7i "
                     "1774745880\n";
        QTest::newRow("a day")
            << true << true << false << "shed"
            << "veldra_day,site=shed " + values
                   + "wind_mean=4.47,wind_min=4.47,wind_max=4.47,energy_wh=0.694,nodata_s=12,load_s=0,minutes=1i,"
                     "imported=0i,frames=2i,rejected=1i 1774745880\n";
    }
    void minuteAndDayLines()
    {
        QFETCH(bool, day);
        QFETCH(bool, withWind);
        QFETCH(bool, imported);
        QFETCH(QString, site);
        QFETCH(QString, line);
        core::ArchiveRow m;
        m.t = 1774745880;
        m.minutes = 1;
        m.imported = imported;
        m.frames = 2;
        m.rejected = 1;
        m.energyWh = 0.6944444;
        m.noDataSeconds = 12;
        for (const double v : {12.25, 12.75})
            m.volts.add(v);
        for (const double v : {3.3, 3.36})
            m.amps.add(v);
        for (const double v : {41.0, 42.25})
            m.watts.add(v);
        if (withWind)
            for (const double v : {4.47, 4.47})
                m.wind.add(v);
        const std::string tag = core::lineProtocolTag(site.toStdString());
        QCOMPARE(qs(day ? core::dayLine(m, tag) : core::minuteLine(m, core::Category::Generating, tag)), line);
    }

    // Names with the protocol's own characters stay one tag value.
    void siteTag_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("tag");
        QTest::newRow("plain") << "Shed" << "Shed";
        QTest::newRow("blanks, commas, equals") << "a b,c=d" << "a\\ b\\,c\\=d";
        QTest::newRow("a line break ends no line") << "two\nlines\t" << "two\\ lines\\ ";
        QTest::newRow("a backslash at the end") << "back\\" << "back\\\\";
        QTest::newRow("empty") << "" << "-";
        QTest::newRow("UTF-8 kept") << "Hütte" << "Hütte";
    }
    void siteTag()
    {
        QFETCH(QString, name);
        QFETCH(QString, tag);
        QCOMPARE(qs(core::lineProtocolTag(name.toStdString())), tag);
    }

    // Credentials travel in the Authorization header only.
    void requests_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("authorization");
        QTest::newRow("InfluxDB 1.x") << "influxdb1" << "shed"
                                      << "http://192.168.1.20:8086/write?db=turbines%20b&precision=s"
                                      << "Authorization: Basic c2hlZDpwYTpzcyB3b3Jk";
        QTest::newRow("InfluxDB 1.x without a login") << "influxdb1" << ""
                                                      << "http://192.168.1.20:8086/write?db=turbines%20b&precision=s"
                                                      << "";
        QTest::newRow("InfluxDB 2.x") << "influxdb2" << ""
                                      << "http://192.168.1.20:8086/api/v2/write?org=my%26org&bucket=wind&precision=s"
                                      << "Authorization: Token tok/en==";
        QTest::newRow("VictoriaMetrics") << "victoriametrics" << "shed"
                                         << "http://192.168.1.20:8086/write?precision=s"
                                         << "Authorization: Basic c2hlZDpwYTpzcyB3b3Jk";
    }
    void requests()
    {
        QFETCH(QString, kind);
        QFETCH(QString, user);
        QFETCH(QString, url);
        QFETCH(QString, authorization);
        core::DataOutSettings s = influx1();
        s.kind = kind.toStdString();
        s.user = user.toStdString();
        if (user.isEmpty())
            s.password.clear();
        s.database = "turbines b";
        s.org = "my&org";
        s.bucket = "wind";
        s.token = "tok/en==";
        QVERIFY(!core::dataOutProblem(s));
        const core::HttpRequest r = core::dataOutRequest(s);
        QCOMPARE(qs(r.url), url);
        QVERIFY(!r.url.empty() && r.url.find("pa:ss") == std::string::npos
                && r.url.find("tok") == std::string::npos);
        const auto found = std::find_if(r.headers.begin(), r.headers.end(),
                                        [](const std::string &h) { return h.rfind("Authorization:", 0) == 0; });
        QCOMPARE(found == r.headers.end() ? QString() : qs(*found), authorization);
    }

    void problems_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("problem");
        QTest::newRow("as given") << "" << "" << "";
        QTest::newRow("another kind") << "Kind" << "graphite" << "Kind";
        QTest::newRow("no scheme") << "Url" << "192.168.1.20:8086" << "Url";
        QTest::newRow("ftp") << "Url" << "ftp://db" << "Url";
        QTest::newRow("a login in the address") << "Url" << "http://shed:pw@db:8086" << "Url";
        QTest::newRow("a query in the address") << "Url" << "http://db:8086/?u=shed&p=pw" << "Url";
        QTest::newRow("https") << "Url" << "HTTPS://db.example.org" << "";
        QTest::newRow("no database") << "Database" << " " << "Database";
        QTest::newRow("a password without user") << "User" << "" << "User";
        QTest::newRow("a colon in the user") << "User" << "a:b" << "User";
        QTest::newRow("a line break") << "Password" << "x\ny" << "Password";
        QTest::newRow("2.x without a token") << "Kind" << "influxdb2" << "Org";
    }
    void problems()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QString, problem);
        core::DataOutSettings s = influx1();
        core::FormValues v = core::dataOutValues(s);
        if (!key.isEmpty())
            v[key.toStdString()] = value.toStdString();
        if (key != "Password")
            v["Password"] = s.password;
        core::DataOutSettings read;
        const auto p = core::readDataOutValues(v, s, read);
        QCOMPARE(p ? qs(p->key) : QString(), problem);
        // What is checked is what the file keeps.
        if (!p)
            QVERIFY(!core::dataOutProblem(core::readDataOutSettings(core::dataOutSettingsText(read))));
    }

    // An empty secret keeps the stored one only for the same address (and
    // user): a password is never sent to a server it was not typed for.
    void secretsKept_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::newRow("same server") << "HTTP://192.168.1.20:8086/" << "shed" << "pa:ss word";
        QTest::newRow("another server") << "http://evil.example.org:8086" << "shed" << "";
        QTest::newRow("another user") << "http://192.168.1.20:8086/" << "other" << "";
    }
    void secretsKept()
    {
        QFETCH(QString, url);
        QFETCH(QString, user);
        QFETCH(QString, password);
        const core::DataOutSettings stored = influx1();
        core::FormValues v = core::dataOutValues(stored);
        QCOMPARE(qs(v.at("Password")), QString());
        v["Url"] = url.toStdString();
        v["User"] = user.toStdString();
        core::DataOutSettings s;
        QVERIFY(!core::readDataOutValues(v, stored, s));
        QCOMPARE(qs(s.password), password);
    }

    void cursor_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<qlonglong>("seq");
        QTest::newRow("written") << QByteArray("seq=525600\ntarget=victoriametrics http://db:8428\n") << 525600LL;
        QTest::newRow("cut short in the target") << QByteArray("seq=525600\ntarget=victoria") << -1LL;
        QTest::newRow("cut short in the number") << QByteArray("seq=52") << -1LL;
        QTest::newRow("empty") << QByteArray() << -1LL;
        QTest::newRow("not a number") << QByteArray("seq=12a\ntarget=x\n") << -1LL;
    }
    void cursor()
    {
        QFETCH(QByteArray, text);
        QFETCH(qlonglong, seq);
        const auto c = core::readCursor(std::string_view(text.constData(), size_t(text.size())));
        QCOMPARE(c ? qlonglong(c->seq) : -1LL, seq);
        if (c)
            QCOMPARE(QByteArray::fromStdString(core::cursorText(*c)), text);
    }

    // A cursor belongs to one database: another address or database starts
    // from the first minute.
    void targets()
    {
        core::DataOutSettings a = influx1(), b = influx1();
        b.url = "HTTP://192.168.1.20:8086";
        QCOMPARE(core::dataOutTarget(a), core::dataOutTarget(b));
        b.database = "other";
        QVERIFY(core::dataOutTarget(a) != core::dataOutTarget(b));
    }
};

QTEST_APPLESS_MAIN(TestDataOut)
#include "tst_dataout.moc"
