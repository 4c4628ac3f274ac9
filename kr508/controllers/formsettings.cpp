/*
 * Moves the form's state between widgets, a QVariantMap and QSettings. formValues reads the
 * widgets listed in kFields and the code table into the map; applyFormValues checks each entry and
 * writes it back, and both restore and restoreDefaults go through it. The constructor takes the
 * defaults from the form as it stands, so it has to run before restore. The window geometry stays
 * outside the map: save and restore handle it on their own, and restoreDefaults sets only the
 * window's state and size. Closing the window triggers save through an event filter once
 * saveOnClose was called.
 */
#include "formsettings.h"

#include "app_icd.h"
#include "codeblock.h"
#include "settingsfile.h"
#include "tabletools.h"
#include "windowgeometry.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QEvent>
#include <QLineEdit>
#include <QSettings>
#include <QStringList>
#include <QWidget>

namespace {

// Settings key and the widget it belongs to. The group comes before its subgroup: the group's
// handler refills the subgroup list.
struct Field
{
    const char *key;
    const char *objectName;
};

// Fields are applied in this order. A combo box is stored by index, not by text, so reordering the
// items of a list changes what an already stored number selects.
const Field kFields[] = {
    { "spi/mode", "comboBox_spiMode" },
    { "spi/clock", "comboBox_spiFreq" },
    { "spi/bitOrder", "comboBox_spiDataOrder" },
    { "spi/dataWidth", "comboBox_spiDataLen" },
    { "spi/cs1Polarity", "comboBox_spiCS1_POLA" },
    { "spi/cs2Polarity", "comboBox_spiCS2_POLA" },
    { "serial/baudRate", "comboBox_uartBps" },
    { "serial/parity", "comboBox_uartVerify" },
    { "serial/stopBits", "comboBox_uartStop" },
    { "serial/dataBits", "comboBox_uartData" },
    { "serial/byteTimeoutMs", "lineEdit_uartTimeOut" },
    { "registers/dac", "comboBox_icdDacId" },
    { "registers/channel", "comboBox_icdDacCh" },
    { "registers/EN_TADC", "checkBox_icdEN_TADC" },
    { "registers/FBK_EN", "checkBox_icdFBK_EN" },
    { "registers/TEMPTEST_EN", "checkBox_icdTEMPTEST" },
    { "registers/TEST_TADC", "checkBox_icdTEST_EN" },
    { "registers/TRIG_TADC", "checkBox_icdTRIG_TADC" },
    { "registers/N_CLKDIV18", "comboBox_icdADCClkPrs" },
    { "registers/ICON18", "comboBox_icdRefCurr" },
    { "voltage/command", "comboBox_icdCmd" },
    { "voltage/group", "comboBox_icdGroup" },
    { "voltage/subgroup", "comboBox_icdSubGroup" },
};

const char *const kCodesKey = "voltage/codes";
const char *const kGeometryKey = "window/geometry";

// Stored values come back as strings from a text file and typed from the Windows registry.
bool toIndex(const QVariant &value, int count, int *index)
{
    // The type is checked before the text: a double such as 3.0 turns into the text "3" and would
    // otherwise pass as an index.
    switch (value.type()) {
    case QVariant::Int:
    case QVariant::UInt:
    case QVariant::LongLong:
    case QVariant::ULongLong:
    case QVariant::String:
        break;
    default:
        return false;
    }
    bool ok = false;
    // With a count of 4, "3" gives index 3, while "4", "-1" and "2x" are refused. -1 is also what
    // a combo box with nothing selected stores.
    const int n = value.toString().toInt(&ok, 10);
    if (!ok || n < 0 || n >= count)
        return false;
    *index = n;
    return true;
}

bool toCheck(const QVariant &value, bool *checked)
{
    if (value.type() == QVariant::Bool) {
        *checked = value.toBool();
        return true;
    }
    // Text counts only in exactly these two lower-case spellings; "1" or "True" is refused and
    // *checked stays untouched.
    const QString text = value.toString();
    if (value.type() != QVariant::String
        || (text != QLatin1String("true") && text != QLatin1String("false")))
        return false;
    *checked = text == QLatin1String("true");
    return true;
}

QString shown(const QVariant &value)
{
    // QSettings reads an INI value with unquoted commas as a string list, and toString() of a list
    // with several items is empty, so the items are joined for the log line.
    if (value.type() == QVariant::StringList)
        return settingsQuoted(value.toStringList().join(QLatin1String(", ")));
    return settingsQuoted(value.toString());
}

// Saves the window's settings whenever the window is closed.
class SaveOnClose : public QObject
{
public:
    // The window owns this object as its parent, while form and settings are borrowed and have to
    // be alive at every close.
    SaveOnClose(QWidget *window, const FormSettings *form, QSettings *settings)
        : QObject(window)
        , m_window(window)
        , m_form(form)
        , m_settings(settings)
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The filter runs ahead of the window's own close handling, so the settings are saved even
        // when that handling then refuses the close. Returning false lets the event go on to the
        // window.
        if (watched == m_window && event->type() == QEvent::Close)
            m_form->save(*m_settings);
        return false;
    }

private:
    QWidget *m_window;
    const FormSettings *m_form;
    QSettings *m_settings;
};

} // namespace

FormSettings::FormSettings(QWidget *window, APP_Icd *icd, TableTools *tools, QObject *parent)
    : QObject(parent)
    , m_window(window)
    , m_icd(icd)
    , m_tools(tools)
{
    m_defaults = formValues();
    m_defaultSize = window->size();
}

QVariantMap FormSettings::formValues() const
{
    QVariantMap values;
    for (const Field &field : kFields) {
        const QWidget *widget = m_window->findChild<QWidget *>(QLatin1String(field.objectName));
        // A name that finds no widget fails all three casts, and its key is left out of the map.
        if (auto *combo = qobject_cast<const QComboBox *>(widget))
            values.insert(QLatin1String(field.key), combo->currentIndex());
        else if (auto *check = qobject_cast<const QCheckBox *>(widget))
            values.insert(QLatin1String(field.key), check->isChecked());
        else if (auto *edit = qobject_cast<const QLineEdit *>(widget))
            values.insert(QLatin1String(field.key), edit->text());
    }

    // Row by row, a row a line when the file is read by eye.
    QStringList rows;
    // Two rows holding 1 2 3 and 4 5 6 would be stored as "1 2 3; 4 5 6", the form restoreCodes
    // takes apart again.
    for (int row = 0; row < icd::kRows; ++row) {
        QStringList codes;
        for (int column = 0; column < icd::kColumns; ++column)
            codes << QString::number(m_icd->icd_dacValues[row][column]);
        rows << codes.join(QLatin1Char(' '));
    }
    values.insert(QLatin1String(kCodesKey), rows.join(QLatin1String("; ")));
    return values;
}

void FormSettings::applyFormValues(const QVariantMap &values, const QString &source)
{
    const auto unusable = [&source](const char *key, const QVariant &value) {
        qWarning().noquote() << QStringLiteral("settings: %1 in %2 has the unusable value %3, "
                                               "its default is kept")
                                    .arg(QLatin1String(key), source, shown(value));
    };

    for (const Field &field : kFields) {
        const auto found = values.constFind(QLatin1String(field.key));
        if (found == values.constEnd())
            continue;
        QWidget *widget = m_window->findChild<QWidget *>(QLatin1String(field.objectName));
        const QVariant &value = *found;
        int index = 0;
        bool checked = false;
        if (auto *combo = qobject_cast<QComboBox *>(widget)) {
            // count() is read now, after earlier fields were set, so the subgroup is checked
            // against the list its group has just filled.
            if (toIndex(value, combo->count(), &index))
                combo->setCurrentIndex(index);
            else
                unusable(field.key, value);
        } else if (auto *check = qobject_cast<QCheckBox *>(widget)) {
            if (toCheck(value, &checked))
                check->setChecked(checked);
            else
                unusable(field.key, value);
        } else if (auto *edit = qobject_cast<QLineEdit *>(widget)) {
            // Any text the operator could have typed, and only that.
            if (value.type() == QVariant::String && value.toString().size() <= edit->maxLength())
                edit->setText(value.toString());
            else
                unusable(field.key, value);
        }
    }

    const auto codes = values.constFind(QLatin1String(kCodesKey));
    if (codes != values.constEnd() && !restoreCodes(*codes, source))
        unusable(kCodesKey, *codes);
}

// The whole table or nothing: a table with one bad code is not the table that was saved.
bool FormSettings::restoreCodes(const QVariant &value, const QString &source)
{
    if (value.type() != QVariant::String)
        return false;
    const QStringList rows = value.toString().split(QLatin1Char(';'));
    // An extra semicolon at the end makes one more, empty row, and the whole value is refused.
    if (rows.size() != icd::kRows)
        return false;
    QVector<int> codes;
    codes.reserve(icd::kRows * icd::kColumns);
    for (const QString &row : rows) {
        // The blank after each semicolon would give an empty first part; skipping empty parts also
        // allows several blanks between codes.
        const QStringList texts = row.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (texts.size() != icd::kColumns)
            return false;
        for (const QString &text : texts) {
            int code = 0;
            if (!codeFromText(text, &code))
                return false;
            // The list runs row by row: the code at (row, column) lands at row * kColumns +
            // column.
            codes << code;
        }
    }
    // The table's one way in for a whole table: no cell handler (with the same-value command
    // selected it would spread one code over the table), one undo step, one log line.
    return m_tools->applyCodes(
        codes, TableTools::stepName(QT_TR_NOOP("恢复设置（%1）"), { source }));
}

void FormSettings::restore(QSettings &settings)
{
    const QString source = settings.fileName();
    // An unreadable file ends the restore before any widget or the geometry is touched.
    if (settings.status() != QSettings::NoError || !settingsDecodable(settings)) {
        qWarning().noquote() << QStringLiteral("settings: %1 cannot be read, the form's defaults "
                                               "are kept")
                                    .arg(source);
        return;
    }

    QVariantMap stored;
    for (const Field &field : kFields) {
        if (settings.contains(QLatin1String(field.key)))
            stored.insert(QLatin1String(field.key), settings.value(QLatin1String(field.key)));
    }
    if (settings.contains(QLatin1String(kCodesKey)))
        stored.insert(QLatin1String(kCodesKey), settings.value(QLatin1String(kCodesKey)));
    applyFormValues(stored, source);

    if (settings.contains(QLatin1String(kGeometryKey))) {
        const QVariant geometry = settings.value(QLatin1String(kGeometryKey));
        // The type is checked first because toByteArray() would also convert plain text into
        // bytes.
        if (geometry.type() != QVariant::ByteArray
            || !WindowGeometry::restore(m_window, geometry.toByteArray())) {
            qWarning().noquote() << QStringLiteral("settings: %1 in %2 has an unusable value, "
                                                   "its default is kept")
                                        .arg(QLatin1String(kGeometryKey), source);
        }
    }
}

void FormSettings::save(QSettings &settings) const
{
    // Writing reads the file back first, which would throw again; the file stays as it is.
    if (!settingsDecodable(settings)) {
        qWarning().noquote()
            << QStringLiteral("settings: %1 cannot be written").arg(settings.fileName());
        return;
    }
    const QVariantMap values = formValues();
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        settings.setValue(it.key(), it.value());
    settings.setValue(QLatin1String(kGeometryKey), m_window->saveGeometry());
    // Without sync() the values would be written later, and the status read next would not yet
    // show a failed write.
    settings.sync();
    if (settings.status() != QSettings::NoError)
        qWarning().noquote()
            << QStringLiteral("settings: %1 cannot be written").arg(settings.fileName());
}

void FormSettings::saveOnClose(QSettings *settings)
{
    // The window deletes the saver. A second call would add another one, and each close would then
    // save twice.
    new SaveOnClose(m_window, this, settings);
}

void FormSettings::restoreDefaults()
{
    applyFormValues(m_defaults, QStringLiteral("the form's defaults"));
    // The maximized and full-screen flags go first, since a size set while they hold would not be
    // what the window shows. No position is set.
    m_window->setWindowState(
        m_window->windowState() & ~(Qt::WindowMaximized | Qt::WindowFullScreen));
    m_window->resize(m_defaultSize);
    qDebug("settings: the form's defaults restored");
}
