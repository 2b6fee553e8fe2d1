// The MQTT output of `ombrel-sim record` against a real mosquitto broker
// started here on a free loopback port, read back with mosquitto_sub.
#include "childprocess.h"
#include "mqttbroker.h"
#include "outputs/mqttclient.h"
#include "refusedoutputs.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <functional>

namespace {

using MqttBroker::Broker;
using MqttBroker::Message;
using MqttBroker::Subscriber;
using MqttBroker::waitFor;

const QString kSerial = QStringLiteral("0012345678");

QString g_home;   // the children's HOME, data folder and working directory

QProcessEnvironment childEnvironment()
{
    QProcessEnvironment env = ChildProcess::environment(g_home + QStringLiteral("/data"));
    env.remove(QStringLiteral("OMBREL_MQTT_PASSWORD"));
    env.insert(QStringLiteral("HOME"), g_home);
    return env;
}

int freePort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}



QJsonObject object(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object();
}

QList<QByteArray> lines(const QByteArray &text)
{
    QList<QByteArray> all = text.split('\n');
    while (!all.isEmpty() && all.last().isEmpty())
        all.removeLast();
    return all;
}

// The runs of the journal, newest first.
QJsonArray runs()
{
    QProcess p;
    p.setProcessEnvironment(childEnvironment());
    p.setWorkingDirectory(g_home);
    p.start(QStringLiteral(OMBREL_SIM_BINARY), {QStringLiteral("runs"), QStringLiteral("--json")});
    p.waitForFinished(30000);
    return QJsonDocument::fromJson(p.readAllStandardOutput()).array();
}

// Each state message equals the JSON lines record of the same time, value for value.
void compareStates(const QVector<Message> &states, const QList<QByteArray> &records)
{
    QHash<QString, QJsonObject> byTime;
    for (const QByteArray &line : records) {
        const QJsonObject o = object(line);
        byTime.insert(o.value(QStringLiteral("time")).toString(), o);
    }
    for (const Message &m : states) {
        QVERIFY(!m.retained);
        const QJsonObject state = object(m.payload);
        QCOMPARE(state.keys(), QStringList({"cap", "cc1", "cc2", "cpu_temp", "ele", "ibus", "pd", "pm", "power",
                                            "time", "vbus"}));
        const QString time = state.value(QStringLiteral("time")).toString();
        QVERIFY2(byTime.contains(time), qPrintable(time));
        QCOMPARE(state, byTime.value(time));
    }
}

} // namespace

class TestMqtt : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_brokerDir;

    void startRecorder(QProcess &p, const QStringList &arguments,
                       const QProcessEnvironment &env = childEnvironment())
    {
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(g_home);
        p.start(QStringLiteral(OMBREL_SIM_BINARY), QStringList{QStringLiteral("record")} + arguments);
        QVERIFY(p.waitForStarted());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        g_home = m_dir.filePath(QStringLiteral("home"));
        m_brokerDir = m_dir.filePath(QStringLiteral("broker"));
        QVERIFY(QDir().mkpath(g_home));
        QVERIFY(QDir().mkpath(m_brokerDir));
        // A broker started as root reads its files as the user it becomes.
        const auto open = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                          | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                          | QFileDevice::ExeOther;
        QVERIFY(QFile::setPermissions(m_dir.path(), open));
        QVERIFY(QFile::setPermissions(m_brokerDir, open));
    }

    // Run events wait for the connection, the newest 16 of them, and go out
    // in their order once there is one.
    void eventsWaitForTheConnection()
    {
        Broker broker(m_brokerDir, freePort());
        QVERIFY2(broker.start(), broker.log().constData());
        Subscriber sub(broker.port(), {}, QStringLiteral("bench/run"));
        QTest::qWait(300);
        MqttSettings settings;
        settings.host = QStringLiteral("127.0.0.1");
        settings.port = broker.port();
        MqttClient client(settings, QStringLiteral("ombrel-events-test"));
        for (int i = 0; i < 20; ++i)
            client.publishEvent({"bench/run", QByteArray::number(i), 1, false});
        client.start({"bench/availability", "offline", 1, true});
        QVERIFY(waitFor([&] { return sub.on(QStringLiteral("bench/run")).size() >= 16; }, 10000));
        QTest::qWait(300);
        QList<QByteArray> got;
        for (const Message &m : sub.on(QStringLiteral("bench/run")))
            got << m.payload;
        QList<QByteArray> newest;
        for (int i = 4; i < 20; ++i)
            newest << QByteArray::number(i);
        QCOMPARE(got, newest);
    }

    // A broker whose host freezes (stopped, its connection left open): said
    // once it misses its keep-alive, in words of its own; connected again
    // once it answers.
    void frozenBrokerIsSaid()
    {
        Broker broker(m_brokerDir, freePort());
        QVERIFY2(broker.start(), broker.log().constData());
        MqttSettings settings;
        settings.host = QStringLiteral("127.0.0.1");
        settings.port = broker.port();
        settings.keepAliveSeconds = 5;
        MqttClient client(settings, QStringLiteral("ombrel-keepalive-test"));
        QStringList said;
        QObject receiver;
        connect(&client, &MqttClient::statusChanged, &receiver,
                [&](const MqttStatus &status) { said << status.words(settings.url()); }, Qt::QueuedConnection);
        client.start({"bench/availability", "offline", 1, true});
        const QString connected = QStringLiteral("已连接 MQTT 代理 mqtt://127.0.0.1:%1").arg(broker.port());
        QVERIFY2(waitFor([&] { return said.contains(connected); }, 10000), qPrintable(said.join(QLatin1Char('|'))));
        broker.pause(true);
        const QString silent = QStringLiteral("无法连接到 MQTT 代理 mqtt://127.0.0.1:%1 (the broker stopped answering its "
                                              "keep-alive)")
                                   .arg(broker.port());
        const bool missed = waitFor([&] { return said.contains(silent); }, 25000);
        broker.pause(false);
        QVERIFY2(missed, qPrintable(said.join(QLatin1Char('|'))));
        said.clear();
        QVERIFY2(waitFor([&] { return said.contains(connected); }, 20000), qPrintable(said.join(QLatin1Char('|'))));
    }

    // A meter pulled out and put back: the sensors go unavailable and come
    // back with the run's events; a stopped run leaves them offline.
    void unpluggedIsUnavailable()
    {
        Broker broker(m_brokerDir, freePort());
        QVERIFY2(broker.start(), broker.log().constData());
        Subscriber sub(broker.port());
        QTest::qWait(300);
        QProcess recorder;
        // Out after 3 s for 2 s, and again 3 s after.
        startRecorder(recorder, {QStringLiteral("--sim-replug"), QStringLiteral("3"), QStringLiteral("--mqtt"),
                                 QStringLiteral("mqtt://127.0.0.1:%1").arg(broker.port())});
        const QString prefix = QStringLiteral("ombrel/") + kSerial;
        auto payloads = [&](const char *level) {
            QList<QByteArray> found;
            for (const Message &m : sub.on(prefix + QLatin1Char('/') + QLatin1String(level)))
                found << m.payload;
            return found;
        };
        auto events = [&] {
            QStringList found;
            for (const QByteArray &p : payloads("run"))
                found << object(p).value(QStringLiteral("event")).toString();
            return found;
        };
        QVERIFY2(waitFor([&] { return events().contains(QStringLiteral("replugged")); }, 15000),
                 recorder.readAllStandardError().constData());
        ::kill(pid_t(recorder.processId()), SIGTERM);
        QVERIFY(recorder.waitForFinished(10000));
        QCOMPARE(recorder.exitCode(), 0);
        QVERIFY(waitFor([&] { return events().size() == 4; }, 5000));
        QCOMPARE(events(), (QStringList{"begin", "unplugged", "replugged", "end"}));
        QCOMPARE(payloads("availability"),
                 (QList<QByteArray>{"online", "offline", "online", "offline"}));
    }

    // Discovery configs, one state per record equal to the JSON lines, the
    // availability online then offline by the last will after SIGKILL, and
    // mqtt-forget emptying the configs.
    void publishesDiscoveryStatesAndLastWill()
    {
        Broker broker(m_brokerDir, freePort());
        QVERIFY2(broker.start(), broker.log().constData());
        Subscriber sub(broker.port());
        QTest::qWait(300);
        const QString jsonl = m_dir.filePath(QStringLiteral("first.jsonl"));
        QProcess recorder;
        startRecorder(recorder, {QStringLiteral("--mqtt"), QStringLiteral("mqtt://127.0.0.1:%1").arg(broker.port()),
                                 QStringLiteral("--jsonl"), jsonl});
        const QString prefix = QStringLiteral("ombrel/") + kSerial;
        QVERIFY2(waitFor([&] { return sub.on(prefix + QStringLiteral("/state")).size() >= 4; }, 20000),
                 recorder.readAllStandardError().constData());
        ::kill(pid_t(recorder.processId()), SIGKILL);
        recorder.waitForFinished(5000);
        QVERIFY(waitFor([&] {
            const QVector<Message> a = sub.on(prefix + QStringLiteral("/availability"));
            return !a.isEmpty() && a.last().payload == "offline";
        }, 10000));
        const QVector<Message> availability = sub.on(prefix + QStringLiteral("/availability"));
        QCOMPARE(availability.first().payload, QByteArray("online"));
        QCOMPARE(availability.last().payload, QByteArray("offline"));

        // Every state is a record of the JSON lines, the same values.
        const QVector<Message> states = sub.on(prefix + QStringLiteral("/state"));
        const QList<QByteArray> records = lines(readFile(jsonl));
        QVERIFY(records.size() >= states.size());
        compareStates(states, records);
        QCOMPARE(object(states.first().payload), object(records.first()));

        const QVector<Message> begin = sub.on(prefix + QStringLiteral("/run"));
        QCOMPARE(begin.size(), 1);
        QCOMPARE(object(begin.first().payload).value(QStringLiteral("event")).toString(), QStringLiteral("begin"));
        QCOMPARE(object(begin.first().payload).value(QStringLiteral("serial")).toString(), kSerial);

        // A newcomer gets the retained configs and the retained "offline".
        Subscriber late(broker.port());
        const QString config = QStringLiteral("homeassistant/sensor/ombrel_0012345678/%1/config");
        QVERIFY(waitFor([&] { return late.messages().size() >= 11; }, 5000));
        QTest::qWait(300);
        int configs = 0;
        for (const Message &m : late.messages()) {
            QVERIFY2(m.retained, qPrintable(m.topic));
            configs += m.topic.startsWith(QStringLiteral("homeassistant/sensor/ombrel_0012345678/"));
        }
        QCOMPARE(configs, 10);
        QCOMPARE(late.on(prefix + QStringLiteral("/availability")).last().payload, QByteArray("offline"));
        struct Expected {
            const char *key, *name, *deviceClass, *unit, *stateClass;
        };
        const Expected expected[] = {
            {"vbus", "VBUS", "voltage", "V", "measurement"},
            {"ibus", "IBUS", "current", "A", "measurement"},
            {"power", "POWER", "power", "W", "measurement"},
            {"ele", "ELE", "energy", "Wh", "total_increasing"},
            {"cap", "CAP", nullptr, "Ah", "total_increasing"},
            {"cpu_temp", "Temperature", "temperature", "\u00b0C", "measurement"},
            {"cc1", "CC1", "voltage", "V", "measurement"},
            {"cc2", "CC2", "voltage", "V", "measurement"},
            {"pd", "D+", "voltage", "V", "measurement"},
            {"pm", "D\u2212", "voltage", "V", "measurement"},
        };
        for (const Expected &e : expected) {
            const QVector<Message> found = late.on(config.arg(QLatin1String(e.key)));
            QCOMPARE(found.size(), 1);
            QJsonParseError error;
            const QJsonObject c = QJsonDocument::fromJson(found.first().payload, &error).object();
            QCOMPARE(error.error, QJsonParseError::NoError);
            QCOMPARE(c.value(QStringLiteral("name")).toString(), QString::fromUtf8(e.name));
            QCOMPARE(c.value(QStringLiteral("device_class")).toString(), QString::fromUtf8(e.deviceClass ? e.deviceClass : ""));
            QCOMPARE(c.value(QStringLiteral("unit_of_measurement")).toString(), QString::fromUtf8(e.unit));
            QCOMPARE(c.value(QStringLiteral("state_class")).toString(), QLatin1String(e.stateClass));
            QCOMPARE(c.value(QStringLiteral("unique_id")).toString(),
                     QStringLiteral("ombrel_0012345678_") + QLatin1String(e.key));
            QCOMPARE(c.value(QStringLiteral("state_topic")).toString(), QStringLiteral("ombrel/0012345678/state"));
            QCOMPARE(c.value(QStringLiteral("value_template")).toString(),
                     QStringLiteral("{{ value_json.%1 }}").arg(QLatin1String(e.key)));
            QCOMPARE(c.value(QStringLiteral("availability_topic")).toString(),
                     QStringLiteral("ombrel/0012345678/availability"));
            const QJsonObject device = c.value(QStringLiteral("device")).toObject();
            QCOMPARE(device.value(QStringLiteral("identifiers")).toArray(), QJsonArray{"ombrel_0012345678"});
            QCOMPARE(device.value(QStringLiteral("model")).toString(), QStringLiteral("M512X"));
            QCOMPARE(device.value(QStringLiteral("sw_version")).toString(), QStringLiteral("V1.2"));
            QCOMPARE(device.value(QStringLiteral("serial_number")).toString(), kSerial);
        }

        // mqtt-forget empties them: a newcomer finds nothing retained.
        QProcess forget;
        forget.setProcessEnvironment(childEnvironment());
        forget.start(QStringLiteral(OMBREL_SIM_BINARY),
                     {QStringLiteral("mqtt-forget"), QStringLiteral("--serial"), kSerial, QStringLiteral("--mqtt"),
                      QStringLiteral("mqtt://127.0.0.1:%1").arg(broker.port())});
        QVERIFY(forget.waitForFinished(30000));
        QCOMPARE(forget.exitCode(), 0);
        Subscriber after(broker.port());
        QTest::qWait(1000);
        const QVector<Message> left = after.messages();
        QVERIFY2(left.isEmpty(), qPrintable(left.value(0).topic + QLatin1Char(' ') + QString::fromUtf8(left.value(0).payload)));
    }

    // A broker that comes after the recorder, then dies and comes back: the
    // run and the journal go on a record a second, publishing resumes, and
    // each change of the connection is said once.
    void brokerLateKilledAndBack()
    {
        const int port = freePort();
        const QString jsonl = m_dir.filePath(QStringLiteral("late.jsonl"));
        QProcess recorder;
        startRecorder(recorder, {QStringLiteral("--mqtt"), QStringLiteral("mqtt://127.0.0.1:%1").arg(port),
                                 QStringLiteral("--jsonl"), jsonl});
        QTest::qWait(2500);
        const QString state = QStringLiteral("ombrel/%1/state").arg(kSerial);
        QVector<Message> seen;
        {
            Broker broker(m_brokerDir, port);
            QVERIFY(broker.start());
            Subscriber sub(port);
            QVERIFY(waitFor([&] { return sub.on(state).size() >= 2; }, 20000));
            seen += sub.on(state);
            broker.kill();
        }
        QTest::qWait(3000);
        Broker again(m_brokerDir, port);
        QVERIFY(again.start());
        Subscriber sub(port);
        QVERIFY(waitFor([&] { return sub.on(state).size() >= 2; }, 30000));
        ::kill(pid_t(recorder.processId()), SIGTERM);
        QVERIFY(recorder.waitForFinished(20000));
        QCOMPARE(recorder.exitStatus(), QProcess::NormalExit);
        QCOMPARE(recorder.exitCode(), 0);
        const QByteArray err = recorder.readAllStandardError();
        seen += sub.on(state);

        // Nothing lost to the journal and the file: a record every second.
        const QList<QByteArray> records = lines(readFile(jsonl));
        QVERIFY(records.size() >= 10);
        for (int i = 1; i < records.size(); ++i) {
            const qint64 a = QDateTime::fromString(object(records[i - 1]).value("time").toString(), Qt::ISODateWithMs)
                                 .toMSecsSinceEpoch();
            const qint64 b = QDateTime::fromString(object(records[i]).value("time").toString(), Qt::ISODateWithMs)
                                 .toMSecsSinceEpoch();
            QVERIFY2(b - a > 500 && b - a < 1500, records[i].constData());
        }
        const QJsonObject kept = runs().first().toObject();
        QCOMPARE(kept.value(QStringLiteral("records")).toInt(), records.size());
        QCOMPARE(kept.value(QStringLiteral("end_reason")).toString(), QStringLiteral("stopped"));
        compareStates(seen, records);

        // The end of the run reached the broker that came back.
        const QString run = QStringLiteral("ombrel/%1/run").arg(kSerial);
        QVERIFY(waitFor([&] { return !sub.on(run).isEmpty() && sub.on(run).last().payload.contains("\"end\""); },
                        5000));
        const QVector<Message> events = sub.on(run);
        const QJsonObject end = object(events.last().payload);
        QCOMPARE(end.value(QStringLiteral("event")).toString(), QStringLiteral("end"));
        QCOMPARE(end.value(QStringLiteral("reason")).toString(), QStringLiteral("stopped"));
        QCOMPARE(end.value(QStringLiteral("records")).toInt(), records.size());
        QCOMPARE(sub.on(QStringLiteral("ombrel/%1/availability").arg(kSerial)).last().payload, QByteArray("offline"));

        // Said once at each change, not at each attempt.
        QCOMPARE(err.count("refused the connection"), 2);
        QCOMPARE(err.count("connected to the MQTT broker"), 2);
        QVERIFY2(err.count("MQTT broker") <= 6, err.constData());
    }

    // A broker with passwords and a TLS listener whose certificates are made
    // here: a wrong password is said once and the run goes on; the right one
    // (from the environment) and the CA publish; a CA that did not sign the
    // broker's certificate fails the handshake.
    void passwordAndTls()
    {
        const QString d = m_brokerDir;
        auto sh = [&](const QString &script) {
            QProcess p;
            p.setWorkingDirectory(d);
            p.start(QStringLiteral("sh"), {QStringLiteral("-c"), script});
            p.waitForFinished(60000);
            return p.exitCode() == 0;
        };
        QVERIFY(sh(QStringLiteral(
            "set -e; openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=test-ca -keyout ca.key -out ca.pem "
            "2>/dev/null; openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout server.key -out server.csr "
            "2>/dev/null; printf 'subjectAltName=IP:127.0.0.1\\n' > san.ext; openssl x509 -req -in server.csr -CA "
            "ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile san.ext -out server.pem 2>/dev/null; openssl req "
            "-x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=other-ca -keyout other.key -out other.pem 2>/dev/null; "
            "mosquitto_passwd -b -c passwd bench right-secret; chmod 0644 passwd server.key")));
        const int plain = freePort(), tls = freePort();
        Broker broker(d, plain,
                      QStringLiteral("allow_anonymous false\npassword_file %1/passwd\nlistener %2 127.0.0.1\n"
                                     "listener %3 127.0.0.1\ncafile %1/ca.pem\ncertfile %1/server.pem\n"
                                     "keyfile %1/server.key\n")
                          .arg(d)
                          .arg(plain)
                          .arg(tls)
                          .toUtf8());
        QVERIFY2(broker.start(), broker.log().constData());
        Subscriber sub(plain, {QStringLiteral("-u"), QStringLiteral("bench"), QStringLiteral("-P"),
                               QStringLiteral("right-secret")});
        const QString state = QStringLiteral("ombrel/%1/state").arg(kSerial);
        QVERIFY(MqttBroker::writeFile(d + QStringLiteral("/wrong"), "wrong-secret\n"));
        const QStringList user{QStringLiteral("--mqtt-user"), QStringLiteral("bench")};

        QProcess wrong;
        startRecorder(wrong, QStringList{QStringLiteral("--mqtt"), QStringLiteral("mqtt://127.0.0.1:%1").arg(plain),
                                         QStringLiteral("--mqtt-password-file"), d + QStringLiteral("/wrong"),
                                         QStringLiteral("--until-duration"), QStringLiteral("6")}
                                 + user);
        QVERIFY(wrong.waitForFinished(30000));
        QCOMPARE(wrong.exitCode(), 0);
        const QByteArray said = wrong.readAllStandardError();
        QCOMPARE(said.count("refused the user name or password"), 1);
        QVERIFY2(said.contains("6 records"), said.constData());
        QVERIFY2(said.contains("6 of 6 records were not sent to the MQTT broker"), said.constData());
        QCOMPARE(runs().first().toObject().value(QStringLiteral("records")).toInt(), 6);
        QVERIFY(sub.on(state).isEmpty());

        // The right password from the environment, then from a file as an
        // editor saves it, with its line's end.
        QProcessEnvironment env = childEnvironment();
        env.insert(QStringLiteral("OMBREL_MQTT_PASSWORD"), QStringLiteral("right-secret"));
        QVERIFY(MqttBroker::writeFile(d + QStringLiteral("/right"), "right-secret\n"));
        for (const QStringList &password : {QStringList{}, QStringList{QStringLiteral("--mqtt-password-file"),
                                                                         d + QStringLiteral("/right")}}) {
            QProcess right;
            startRecorder(right, QStringList{QStringLiteral("--mqtt"), QStringLiteral("mqtts://127.0.0.1:%1").arg(tls),
                                             QStringLiteral("--mqtt-ca"), d + QStringLiteral("/ca.pem"),
                                             QStringLiteral("--until-duration"), QStringLiteral("3")}
                                     + user + password,
                          password.isEmpty() ? env : childEnvironment());
            QVERIFY(right.waitForFinished(30000));
            QCOMPARE(right.exitCode(), 0);
            const QByteArray rightSaid = right.readAllStandardError();
            QVERIFY2(!rightSaid.contains("refused"), rightSaid.constData());
        }
        QVERIFY(waitFor([&] { return sub.on(state).size() >= 6; }, 5000));

        QProcess untrusted;
        startRecorder(untrusted, QStringList{QStringLiteral("--mqtt"), QStringLiteral("mqtts://127.0.0.1:%1").arg(tls),
                                             QStringLiteral("--mqtt-ca"), d + QStringLiteral("/other.pem"),
                                             QStringLiteral("--until-duration"), QStringLiteral("3")}
                                     + user,
                      env);
        QVERIFY(untrusted.waitForFinished(30000));
        QCOMPARE(untrusted.exitCode(), 0);
        const QByteArray tlsSaid = untrusted.readAllStandardError();
        QCOMPARE(tlsSaid.count("TLS handshake"), 1);
        QCOMPARE(sub.on(state).size(), 6);
    }

    // An address as the program shows it once taken (the dialog's and the
    // terminal's "connected to …"): the port MQTT and MQTT over TLS use when
    // none is given, a host as a URL spells it.
    void brokerAddressesAsShown()
    {
        const QList<QPair<QString, QString>> shown = {
            {QStringLiteral("mqtt://broker.lan"), QStringLiteral("mqtt://broker.lan:1883")},
            {QStringLiteral("mqtts://broker.lan"), QStringLiteral("mqtts://broker.lan:8883")},
            {QStringLiteral("mqtt://[::1]/"), QStringLiteral("mqtt://[::1]:1883")},
            {QStringLiteral(" MQTTS://Broker.LAN:8884 "), QStringLiteral("mqtts://broker.lan:8884")},
            {QStringLiteral("mqtt://10.0.0.7:1"), QStringLiteral("mqtt://10.0.0.7:1")}};
        for (const auto &[typed, url] : shown) {
            MqttSettings settings;
            QString error;
            QVERIFY2(settings.setUrl(typed, &error), qPrintable(typed + QStringLiteral(": ") + error));
            QCOMPARE(settings.url(), url);
        }
    }

    // A broker address, port or CA file that cannot be used: said, exit 2 or 4.
    void badBrokerOptions_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("said");
        const QString missing = m_dir.filePath(QStringLiteral("missing.pem"));
        const QString notPem = m_dir.filePath(QStringLiteral("first.jsonl"));
        QTest::newRow("scheme") << QStringList{"--mqtt", "http://127.0.0.1"} << 2 << "not a broker address";
        QTest::newRow("port") << QStringList{"--mqtt", "mqtt://127.0.0.1:70000"} << 2 << "port must be a number";
        QTest::newRow("port 0") << QStringList{"--mqtt", "mqtt://127.0.0.1:0"} << 2 << "port must be a number";
        QTest::newRow("no host") << QStringList{"--mqtt", "mqtt://:1883"} << 2 << "names no host";
        QTest::newRow("ca without tls") << QStringList{"--mqtt", "mqtt://h", "--mqtt-ca", missing} << 2 << "mqtts://h";
        QTest::newRow("ca missing") << QStringList{"--mqtt", "mqtts://h", "--mqtt-ca", missing} << 4 << "no such file";
        QTest::newRow("ca not pem") << QStringList{"--mqtt", "mqtts://h", "--mqtt-ca", notPem} << 4 << "no certificate";
        QTest::newRow("user needed") << QStringList{"--mqtt", "mqtt://h", "--mqtt-password-file", notPem} << 2
                                     << "needs a user name";
        QTest::newRow("no --mqtt") << QStringList{"--mqtt-user", "u"} << 2 << "--mqtt-user needs --mqtt";
        // In the dialog's words (in Chinese, LANG below).
        for (const QString &prefix : refusedTopicPrefixes())
            QTest::newRow(qPrintable(QStringLiteral("topic ") + prefix))
                << QStringList{"--mqtt", "mqtt://h", "--mqtt-topic", prefix} << 2
                << QStringLiteral("--mqtt-topic: ") + refusedTopicWords(prefix);
        // A password typed into an address is never echoed, whatever is wrong with it.
        QTest::newRow("password") << QStringList{"--mqtt", "mqtt://bench:S3cr3t!@host"} << 2
                                  << "'mqtt://bench:****@host' holds a user or password";
        QTest::newRow("password, bad port") << QStringList{"--mqtt", "mqtt://bench:S3cr3t!@host:70000"} << 2
                                            << "port must be a number";
        QTest::newRow("password, scheme") << QStringList{"--mqtt", "http://b:S3cr3t/x@y@host"} << 2
                                          << "'http://b:****@host' is not a broker address";
        QTest::newRow("password, InfluxDB") << QStringList{"--influx-url", "ftp://u:S3cr3t@h"} << 2
                                            << "'ftp://u:****@h' is not an http";
    }
    void badBrokerOptions()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QString, said);
        QProcess p;
        QProcessEnvironment env = childEnvironment();
        if (QByteArray(QTest::currentDataTag()).startsWith("topic"))
            env.insert(QStringLiteral("LANG"), QStringLiteral("zh_CN.UTF-8"));
        startRecorder(p, arguments, env);
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), status);
        const QByteArray err = p.readAllStandardError();
        QVERIFY2(err.contains(said.toUtf8()), err.constData());
        QVERIFY2(!err.contains("S3cr3t"), err.constData());
    }
};

QTEST_GUILESS_MAIN(TestMqtt)
#include "tst_mqtt.moc"
