// The register map: the 20 DACs by their register fields, what the window last configured for
// each (from the register frames the session wrote) beside what was last read back (every reply,
// the poller's and the register panel's), a difference marked, and the time of each reading.
// Choosing a DAC puts its fields in the register panel, ready to configure again.
#ifndef KR508_REGISTERMAP_H
#define KR508_REGISTERMAP_H

#include "icd_codec.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QObject>
#include <array>

class QTableWidget;
class QWidget;

namespace kr508 {
class Session;
struct RegisterReading;
}

class RegisterMap : public QObject
{
    Q_DECLARE_TR_FUNCTIONS(MainWindow)

public:
    static constexpr int kDacs = 20;
    // The table's columns before the reading's time, by field: the configurable ones (configured
    // / read back), then those only a reading has.
    static constexpr std::array<std::size_t, icd::kRegisterFieldCount> kColumnFields {
        icd::registerFieldIndex("CH_TEST"),
        icd::registerFieldIndex("EN_TADC"),
        icd::registerFieldIndex("FBK_EN"),
        icd::registerFieldIndex("TEMPTEST_EN"),
        icd::registerFieldIndex("TEST_TADC"),
        icd::registerFieldIndex("TRIG_TADC"),
        icd::registerFieldIndex("ICON18"),
        icd::registerFieldIndex("N_CLKDIV18"),
        icd::registerFieldIndex("VCON"),
        icd::registerFieldIndex("EOC"),
        icd::registerFieldIndex("ADC_OUT"),
        icd::registerFieldIndex("D_FB"),
    };

    // form: the window, whose register panel (by objectName) a chosen DAC is put in; may be null.
    // It listens from now on; its table is made when first asked for.
    RegisterMap(kr508::Session *session, QWidget *form, QObject *parent = nullptr);

    QTableWidget *table();

    // What the map knows of DAC 1..20.
    struct Dac
    {
        bool configured = false;
        icd::RegConfig config;
        bool read = false;
        ParsedData fields;
        QDateTime readAt;
        bool readFailed = false;
    };
    const Dac &dac(int number) const { return m_dacs[std::size_t(number - 1)]; }
    // Fields that differ between configured and read (configured ones only), by name.
    QStringList differences(int number) const;

    // Puts DAC number's fields (configured, else as read) in the register panel.
    bool choose(int number);
    void retranslate();

    // A register frame written (p0..p3 at bytes 3..6), and a reply.
    void onFrame(int type, const QByteArray &frame);
    void onReply(const kr508::RegisterReading &reading);

private:
    void showRow(int number);

    QTableWidget *m_table = nullptr;
    QWidget *m_form;
    std::array<Dac, kDacs> m_dacs {};
};
static_assert(icd::coversRegisterFields(RegisterMap::kColumnFields), "every field one column");

#endif
