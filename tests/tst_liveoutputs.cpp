// The window's live outputs: the "Live outputs" dialog opened from the data
// menu, set through clicks and keys, against a real mosquitto broker started
// here on a free loopback port and read back with mosquitto_sub.
#include "app/startup.h"
#include "base/appname.h"
#include "device/meterreading.h"
#include "influxserver.h"
#include "localiso.h"
#include "outputs/liveoutputs.h"
#include "recording/readinglog.h"
#include "recording/runjournal.h"
#include "simulator.h"
#include "ui/liveoutputsdialog.h"
#include "ui/maindialog.h"
#include "ui/prompts.h"
#include "ui_maindialog.h"
#include "windowinput.h"
#include "refusedoutputs.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>

#include <sys/stat.h>

namespace {

const QString kUser = QStringLiteral("bench");
const QString kPassword = QStringLiteral("right-secret");
const QString kTopic = QStringLiteral("lab/bench7");

// A field emptied and typed into where Qt routes the keys: through its window.
void typeInto(QLineEdit *field, const QString &text)
{
    clickOn(field);
    QWindow *window = field->window()->windowHandle();
    QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(window, Qt::Key_Delete);
    for (const QChar c : text)
        QTest::keyClick(window, c.toLatin1());
}

bool sh(const QString &dir, const QString &script)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start(QStringLiteral("sh"), {QStringLiteral("-c"), script});
    return p.waitForFinished(30000) && p.exitCode() == 0;
}

// mosquitto_sub on the bench's topics: topic and payload of each message.
class Subscriber
{
public:
    explicit Subscriber(int port)
    {
        m_process.start(QStringLiteral("mosquitto_sub"),
                        {QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"), QString::number(port),
                         QStringLiteral("-u"), kUser, QStringLiteral("-P"), kPassword, QStringLiteral("-t"),
                         kTopic + QStringLiteral("/#"), QStringLiteral("-F"), QStringLiteral("%t\t%p")});
        m_process.waitForStarted();
    }
    ~Subscriber()
    {
        m_process.kill();
        m_process.waitForFinished();
    }
    QList<QByteArray> on(const QString &level)
    {
        m_buffer += m_process.readAllStandardOutput();
        int end;
        while ((end = m_buffer.indexOf('\n')) >= 0) {
            const QByteArray line = m_buffer.left(end);
            const int tab = line.indexOf('\t');
            m_messages.push_back({QString::fromUtf8(line.left(tab)), line.mid(tab + 1)});
            m_buffer.remove(0, end + 1);
        }
        QList<QByteArray> found;
        for (const auto &m : m_messages) {
            if (m.first == kTopic + QLatin1Char('/') + level)
                found << m.second;
        }
        return found;
    }

private:
    QProcess m_process;
    QByteArray m_buffer;
    QVector<QPair<QString, QByteArray>> m_messages;
};

QByteArray last(const QList<QByteArray> &messages)
{
    return messages.isEmpty() ? QByteArray() : messages.last();
}

} // namespace

class TestLiveOutputs : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    qint64 m_now = 0;
    QStringList m_warnings;
    std::unique_ptr<QProcess> m_broker;
    int m_port = 0;

    std::unique_ptr<MainDialog> window()
    {
        auto d = std::make_unique<MainDialog>();
        d->chartTimer().stop();
        d->dashboardTimer().stop();
        d->setClock([this] { return m_now; });
        d->show();
        if (!QTest::qWaitForWindowExposed(d.get()))
            return nullptr;
        // A run on the test's clock.
        clickOn(d->form()->disp_Btn_Run);
        clickOn(d->form()->disp_Btn_Run);
        return d;
    }

    LiveOutputsDialog *openDialog(MainDialog &d)
    {
        Prompts::setMenuHandler([](QMenu *menu, const QPoint &) {
            for (QAction *a : menu->actions())
                if (a->text() == QStringLiteral("实时输出"))
                    a->trigger();
        });
        clickOn(d.form()->disp_btn_menu);
        Prompts::setMenuHandler(nullptr);
        auto *dialog = d.findChild<LiveOutputsDialog *>();
        if (dialog && !QTest::qWaitForWindowExposed(dialog))
            return nullptr;
        return dialog;
    }

    QString url(int port) const { return QStringLiteral("mqtt://127.0.0.1:%1").arg(port); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        AppName::apply();
        Startup::applyLook(*qApp);
        Prompts::setWarningHandler([this](QWidget *, const QString &, const QString &text) { m_warnings << text; });
        const QString d = m_dir.path();
        qputenv("HOME", QFile::encodeName(d));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(d + QStringLiteral("/config")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(d + QStringLiteral("/data")));
        QVERIFY(QDir::setCurrent(d));
        // A broker that wants a user name and password; started as root it
        // reads its files as the user it becomes.
        QVERIFY(QFile::setPermissions(d, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                             | QFileDevice::ReadGroup | QFileDevice::ExeGroup
                                             | QFileDevice::ReadOther | QFileDevice::ExeOther));
        QVERIFY(sh(d, QStringLiteral("mosquitto_passwd -b -c passwd %1 %2; chmod 0644 passwd").arg(kUser, kPassword)));
        m_port = freePort();
        QFile conf(d + QStringLiteral("/mosquitto.conf"));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write(QStringLiteral("persistence false\nlog_dest stderr\nallow_anonymous false\npassword_file %1/passwd\n"
                                  "listener %2 127.0.0.1\n")
                       .arg(d)
                       .arg(m_port)
                       .toUtf8());
        conf.close();
        m_broker = std::make_unique<QProcess>();
        m_broker->setProcessChannelMode(QProcess::MergedChannels);
        m_broker->start(QStringLiteral("mosquitto"), {QStringLiteral("-c"), conf.fileName()});
        QByteArray log;
        QTRY_VERIFY2_WITH_TIMEOUT((log += m_broker->readAll()).contains(" running"), log.constData(), 10000);
    }

    void cleanupTestCase()
    {
        if (m_broker) {
            ::kill(pid_t(m_broker->processId()), SIGKILL);
            m_broker->waitForFinished(5000);
        }
    }

    // Set through the dialog, the broker gets each record of the window's run
    // as the journal keeps it, and the metrics endpoint serves it; the
    // settings and the password (in a file of its own, the user's alone) are
    // there for the next window; a port where no broker listens is said in
    // the dialog and once on the tip line, the connection given up saying
    // "offline"; a wrong password is said as such; an emptied address turns
    // the output off.
    void brokerThroughTheDialog()
    {
        sim::Meter &meter = sim::attach([] {
            sim::Identity id;
            id.serial = L"4444444444";
            return id;
        }());
        meter.setReportRate(0);
        m_now = QDateTime(QDate(2026, 3, 29), QTime(1, 59, 58)).toMSecsSinceEpoch();
        Subscriber sub(m_port);
        {
            auto d = window();
            QVERIFY(d);
            LiveOutputsDialog *dialog = openDialog(*d);
            QVERIFY(dialog);
            QCOMPARE(dialog->mqttStatusLabel()->text(), QStringLiteral("未启用"));
            typeInto(dialog->edit("mqtt"), url(m_port));
            typeInto(dialog->edit("mqtt-user"), kUser);
            typeInto(dialog->edit("mqtt-password-file"), kPassword);
            typeInto(dialog->edit("mqtt-topic"), kTopic);
            const int metricsPort = freePort();
            typeInto(dialog->edit("metrics-listen"), QString::number(metricsPort));
            clickOn(dialog->applyButton());
            QCOMPARE(dialog->metricsStatusLabel()->text(),
                     QStringLiteral("正在监听 http://127.0.0.1:%1/metrics").arg(metricsPort));
            QTRY_COMPARE_WITH_TIMEOUT(dialog->mqttStatusLabel()->text(),
                                      QStringLiteral("已连接 MQTT 代理 %1").arg(url(m_port)), 10000);
            clickOn(dialog->okButton());
            QTRY_VERIFY(!d->findChild<LiveOutputsDialog *>() || !d->findChild<LiveOutputsDialog *>()->isVisible());

            const float vbus[] = {5.125f, 9.0f, 20.25f};
            for (const float v : vbus) {
                meterReading().vbus = v;
                meterReading().ibus = 0.5f;
                meterReading().power = v * 0.5f;
                meterMeasures(*d, meter);
                m_now += 1000;
                d->chartTick();
            }
            QTRY_COMPARE_WITH_TIMEOUT(sub.on(QStringLiteral("state")).size(), 3, 10000);
            ReadingLog stored;
            QVERIFY(d->journal()->load(d->journal()->storedId(d->journalRunId()), stored));
            QCOMPARE(stored.size(), 3);
            const QList<QByteArray> states = sub.on(QStringLiteral("state"));
            for (int i = 0; i < 3; ++i) {
                const QJsonObject state = QJsonDocument::fromJson(states[i]).object();
                QCOMPARE(float(state.value(QStringLiteral("vbus")).toDouble()), vbus[i]);
                QCOMPARE(stored.value(ReadingLog::Vbus, i), vbus[i]);
                QCOMPARE(float(state.value(QStringLiteral("ibus")).toDouble()), stored.value(ReadingLog::Ibus, i));
                QCOMPARE(float(state.value(QStringLiteral("power")).toDouble()), stored.value(ReadingLog::Power, i));
                QCOMPARE(state.value(QStringLiteral("time")).toString(), localIso(stored.timeMs(i)));
            }
            QCOMPARE(last(sub.on(QStringLiteral("availability"))), QByteArray("online"));
            // The metrics endpoint serves the last record.
            QProcess curl;
            curl.start(QStringLiteral("curl"),
                       {QStringLiteral("-s"), QStringLiteral("http://127.0.0.1:%1/metrics").arg(metricsPort)});
            QVERIFY(curl.waitForFinished(10000));
            const QByteArray scrape = curl.readAllStandardOutput();
            QVERIFY2(scrape.contains("ombrel_vbus_volts{") && scrape.contains("serial=\"4444444444\"} 20.25\n"),
                     scrape.constData());
        }

        // The password is in a file of its own, the user's alone, and not in
        // the settings file.
        const QString secrets = m_dir.path() + QStringLiteral("/config/ombrel/live-outputs.secrets");
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(secrets).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, mode_t(0600));
        QFile settingsFile(m_dir.path() + QStringLiteral("/usb-hid.ini"));
        QVERIFY(settingsFile.open(QIODevice::ReadOnly));
        const QByteArray settings = settingsFile.readAll();
        QVERIFY(settings.contains(url(m_port).toUtf8()));
        QVERIFY(!settings.contains(kPassword.toUtf8()));

        // A new window connects by itself with what was kept.
        auto d = window();
        QVERIFY(d);
        LiveOutputsDialog *dialog = openDialog(*d);
        QVERIFY(dialog);
        QCOMPARE(dialog->edit("mqtt")->text(), url(m_port));
        QCOMPARE(dialog->edit("mqtt-user")->text(), kUser);
        QCOMPARE(dialog->edit("mqtt-password-file")->text(), kPassword);
        QCOMPARE(dialog->edit("mqtt-topic")->text(), kTopic);
        QVERIFY(dialog->discoveryBox()->isChecked());
        QTRY_COMPARE_WITH_TIMEOUT(dialog->mqttStatusLabel()->text(),
                                  QStringLiteral("已连接 MQTT 代理 %1").arg(url(m_port)), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(last(sub.on(QStringLiteral("availability"))), QByteArray("online"), 10000);

        // A port where no broker listens: refused, said once on the tip line
        // while the connection is tried again and again.
        const int closed = freePort();
        auto *outputs = d->findChild<LiveOutputs *>();
        QVERIFY(outputs);
        QSignalSpy tips(outputs, &LiveOutputs::tipChanged);
        typeInto(dialog->edit("mqtt"), url(closed));
        clickOn(dialog->applyButton());
        const QString refused = QStringLiteral("MQTT 代理 %1 拒绝了连接").arg(url(closed));
        QTRY_COMPARE_WITH_TIMEOUT(dialog->mqttStatusLabel()->text(), refused, 10000);
        QVERIFY(d->form()->label_left_tips->text().contains(refused));
        // The earlier connection said goodbye.
        QTRY_COMPARE_WITH_TIMEOUT(last(sub.on(QStringLiteral("availability"))), QByteArray("offline"), 10000);
        QTest::qWait(3500);   // attempts after 1 s and 2 s
        QCOMPARE(tips.count(), 1);

        // The broker again with a wrong password: refused as such.
        typeInto(dialog->edit("mqtt"), url(m_port));
        typeInto(dialog->edit("mqtt-password-file"), QStringLiteral("wrong-secret"));
        clickOn(dialog->applyButton());
        const QString wrongPassword = QStringLiteral("MQTT 代理 %1 拒绝了用户名或密码").arg(url(m_port));
        QTRY_VERIFY_WITH_TIMEOUT(dialog->mqttStatusLabel()->text().startsWith(wrongPassword), 10000);
        QTRY_VERIFY(d->form()->label_left_tips->text().contains(wrongPassword));
        QVERIFY(!d->form()->label_left_tips->text().contains(refused));

        // Emptied: off, and off the tip line.
        typeInto(dialog->edit("mqtt"), QString());
        clickOn(dialog->applyButton());
        QCOMPARE(dialog->mqttStatusLabel()->text(), QStringLiteral("未启用"));
        QTRY_VERIFY(!d->form()->label_left_tips->text().contains(QStringLiteral("MQTT")));
        clickOn(dialog->okButton());
        QVERIFY(!dialog->isVisible());
        QVERIFY(m_warnings.isEmpty());
        QCOMPARE(LiveOutputsSettings::load().mqttUrl, QString());
    }

    // InfluxDB set through the dialog gets each record of the window's run
    // as a point of its time; emptied, it gets none of the records after.
    void influxThroughTheDialog()
    {
        sim::Meter &meter = sim::attach(sim::Identity());
        meter.setReportRate(0);
        m_now = QDateTime(QDate(2026, 11, 2), QTime(8, 0, 0)).toMSecsSinceEpoch();
        InfluxServer influx(m_dir.path() + QStringLiteral("/influxdb"));
        QVERIFY2(influx.start(false), influx.log().constData());
        QCOMPARE(influx.query("CREATE DATABASE lab").code, 200);
        // The points' times and voltages, oldest first.
        auto points = [&] {
            const Http answer = get(influx.port(), "/query?db=lab&epoch=ms&q=SELECT%20vbus%20FROM%20ombrel");
            QVector<QPair<qint64, double>> found;
            const QJsonArray values = QJsonDocument::fromJson(answer.body).object().value(QStringLiteral("results"))
                                          .toArray().at(0).toObject().value(QStringLiteral("series")).toArray()
                                          .at(0).toObject().value(QStringLiteral("values")).toArray();
            for (const QJsonValue &v : values)
                found.append({qint64(v.toArray().at(0).toDouble()), v.toArray().at(1).toDouble()});
            return found;
        };
        auto d = window();
        QVERIFY(d);
        LiveOutputsDialog *dialog = openDialog(*d);
        QVERIFY(dialog);
        typeInto(dialog->edit("influx-url"), influx.url());
        typeInto(dialog->edit("influx-db"), QStringLiteral("lab"));
        clickOn(dialog->applyButton());
        QCOMPARE(dialog->influxStatusLabel()->text(), QStringLiteral("InfluxDB %1：等待记录").arg(influx.url()));
        const float vbus[] = {5.125f, 9.0f, 20.25f, 12.0f, 15.0f};
        auto tick = [&](int i) {
            meterReading().vbus = vbus[i];
            meterMeasures(*d, meter);
            m_now += 1000;
            d->chartTick();
        };
        for (int i = 0; i < 3; ++i)
            tick(i);
        QTRY_COMPARE_WITH_TIMEOUT(points().size(), 3, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(dialog->influxStatusLabel()->text(),
                                  QStringLiteral("正在写入 InfluxDB %1").arg(influx.url()), 5000);
        const QVector<QPair<qint64, double>> sent = points();
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(sent[i].first, d->readingLog().timeMs(i));
            QCOMPARE(sent[i].second, double(vbus[i]));
        }

        typeInto(dialog->edit("influx-url"), QString());
        clickOn(dialog->applyButton());
        QCOMPARE(dialog->influxStatusLabel()->text(), QStringLiteral("未启用"));
        tick(3);
        tick(4);
        QCOMPARE(d->readingLog().size(), 5);
        QTest::qWait(3000);   // the sink posts once a second
        QCOMPARE(points().size(), 3);
        clickOn(dialog->okButton());
        QVERIFY(m_warnings.isEmpty());
    }

    // A value that cannot be used is said in the words `record` uses for
    // it, the field at fault takes the keys, and nothing is kept.
    void badValues()
    {
        m_warnings.clear();
        auto d = window();
        QVERIFY(d);
        LiveOutputsDialog *dialog = openDialog(*d);
        QVERIFY(dialog);
        const QString plain = QStringLiteral("mqtt://127.0.0.1:1");
        typeInto(dialog->edit("mqtt"), plain);
        struct Row {
            QList<QPair<const char *, QString>> typed;
            const char *fault;
            QString said;
        };
        QList<Row> rows = {
            {{{"mqtt", QStringLiteral("http://127.0.0.1:1883")}}, "mqtt",
             QStringLiteral("“http://127.0.0.1:1883”不是 MQTT 代理地址：应为 mqtt://主机[:端口] 或 mqtts://主机[:端口]")},
            {{{"mqtt", QStringLiteral("mqtt://bench:S3cr3t@host")}}, "mqtt",
             QStringLiteral("“mqtt://bench:****@host”含有用户名或密码：请分别给出用户名和密码")},
            {{{"mqtt-ca", QStringLiteral("/ca.pem")}}, "mqtt-ca", QStringLiteral("CA 文件只用于 TLS 连接的代理：mqtts://127.0.0.1")},
            {{{"mqtt-user", QString()}, {"mqtt-password-file", QStringLiteral("alone")}}, "mqtt-password-file", QStringLiteral("MQTT 代理的密码需要用户名")},
            {{{"metrics-listen", QStringLiteral("nine")}}, "metrics-listen",
             QStringLiteral("指标监听地址“nine”无效：“nine”不是端口号（0 到 65535）")},
            {{{"metrics-listen", QStringLiteral("::1:9464")}}, "metrics-listen",
             QStringLiteral("指标监听地址“::1:9464”无效：IPv6 地址应放在方括号中：[地址]:端口")},
            {{{"influx-url", QStringLiteral("ftp://u:S3cr3t@h")}}, "influx-url",
             QStringLiteral("“ftp://u:****@h”不是 http:// 或 https:// 地址")},
            {{{"influx-url", QStringLiteral("http://127.0.0.1:1")}, {"influx-db", QString()}}, "influx-db", QStringLiteral("请填写 InfluxDB 的数据库名称")},
        };
        for (const QString &prefix : refusedTopicPrefixes())
            rows.push_back({{{"mqtt-topic", prefix}}, "mqtt-topic", refusedTopicWords(prefix)});
        for (const Row &row : rows) {
            m_warnings.clear();
            for (const auto &[option, text] : row.typed)
                typeInto(dialog->edit(option), text);
            clickOn(dialog->okButton());
            QVERIFY2(m_warnings == QStringList(row.said), qPrintable(m_warnings.join(QLatin1Char('|')) + " for " + row.said));
            QVERIFY(dialog->isVisible());
            QCOMPARE(QApplication::focusWidget(), dialog->edit(row.fault));
            QCOMPARE(dialog->mqttStatusLabel()->text(), QStringLiteral("未启用"));
            for (const auto &[option, text] : row.typed)
                typeInto(dialog->edit(option), qstrcmp(option, "mqtt") == 0 ? plain : QString());
        }
        clickOn(dialog->cancelButton());
        QCOMPARE(LiveOutputsSettings::load().mqttUrl, QString());
    }

    // Each output option is stated once: `record --help` gives every one
    // with its value and help, the dialog shows those the window keeps, and
    // what is typed into each field is what the next window finds.
    void everyOptionStatedOnce()
    {
        QProcess help;
        help.start(QStringLiteral(OMBREL_SIM_BINARY), {QStringLiteral("record"), QStringLiteral("--help")});
        QVERIFY(help.waitForFinished(30000));
        const QString said = QString::fromUtf8(help.readAllStandardOutput()).simplified();
        for (const OutputField &f : outputFields()) {
            const QString option = QStringLiteral("--%1").arg(QLatin1String(f.option))
                                   + (f.valueName ? QStringLiteral(" <%1>").arg(QLatin1String(f.valueName)) : QString());
            QVERIFY2(said.contains(option + QLatin1Char(' ') + QString::fromLatin1(f.help).simplified()), f.option);
        }
        QVERIFY(said.contains(QStringLiteral("--mqtt-topic <prefix> The topics' prefix")));

        QVERIFY(sh(m_dir.path(), QStringLiteral("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=t "
                                                "-keyout ca.key -out ca.pem 2>/dev/null")));
        const QString ca = m_dir.filePath(QStringLiteral("ca.pem"));
        const QString metrics = QStringLiteral("127.0.0.1:%1").arg(freePort());
        const QList<QPair<const char *, QString>> typed = {
            {"mqtt", QStringLiteral("mqtts://127.0.0.1:1")}, {"mqtt-user", QStringLiteral("u1")},
            {"mqtt-password-file", QStringLiteral("pw1")},   {"mqtt-ca", ca},
            {"mqtt-topic", QStringLiteral("lab/t1")},        {"metrics-listen", metrics},
            {"influx-url", QStringLiteral("http://127.0.0.1:1")}, {"influx-db", QStringLiteral("db1")},
            {"influx-user", QStringLiteral("u2")},           {"influx-password-file", QStringLiteral("pw2")},
        };
        m_warnings.clear();
        auto d = window();
        QVERIFY(d);
        LiveOutputsDialog *dialog = openDialog(*d);
        QVERIFY(dialog);
        QStringList shown, labels;
        for (QLineEdit *edit : dialog->findChildren<QLineEdit *>()) {
            shown << edit->objectName();
            auto *form = qobject_cast<QFormLayout *>(edit->parentWidget()->layout());
            labels << qobject_cast<QLabel *>(form->labelForField(edit))->text();
        }
        QStringList expected;
        for (const auto &field : typed)
            expected << QLatin1String(field.first);
        QCOMPARE(shown, expected);
        QCOMPARE(labels, (QStringList{"代理地址", "用户名", "密码", "CA 文件 (mqtts)", "主题前缀", "监听 [地址:]端口",
                                      "服务器地址", "数据库", "用户名", "密码或令牌"}));
        for (const auto &[option, text] : typed)
            typeInto(dialog->edit(option), text);
        QVERIFY(dialog->discoveryBox()->isChecked());
        clickOn(dialog->discoveryBox());
        clickOn(dialog->okButton());
        QCOMPARE(m_warnings, QStringList());
        QVERIFY(!dialog->isVisible());

        const LiveOutputsSettings kept = LiveOutputsSettings::load();
        QCOMPARE(kept.mqttUrl, QStringLiteral("mqtts://127.0.0.1:1"));
        QCOMPARE(kept.mqttUser, QStringLiteral("u1"));
        QCOMPARE(kept.mqttPassword, QStringLiteral("pw1"));
        QCOMPARE(kept.mqttCaFile, ca);
        QCOMPARE(kept.mqttTopic, QStringLiteral("lab/t1"));
        QCOMPARE(kept.mqttDiscovery, false);
        QCOMPARE(kept.metricsListen, metrics);
        QCOMPARE(kept.influxUrl, QStringLiteral("http://127.0.0.1:1"));
        QCOMPARE(kept.influxDb, QStringLiteral("db1"));
        QCOMPARE(kept.influxUser, QStringLiteral("u2"));
        QCOMPARE(kept.influxPassword, QStringLiteral("pw2"));
        // Turned off for whatever comes next.
        d->findChild<LiveOutputs *>()->apply(LiveOutputsSettings(), nullptr);
        QString unsaved;
        QVERIFY2(LiveOutputsSettings().save(&unsaved), qPrintable(unsaved));
    }
};

QTEST_MAIN(TestLiveOutputs)
#include "tst_liveoutputs.moc"
