#ifndef KR508_CONTROLLERS_FORMSETTINGS_H
#define KR508_CONTROLLERS_FORMSETTINGS_H

#include <QCoreApplication>
#include <QObject>
#include <QSize>
#include <QVariantMap>

class APP_Icd;
class QSettings;
class QWidget;
class TableTools;

// Remembered settings of the form: the line and SPI parameters, the register fields, the
// selectors, the code table and the window's geometry. Each stored value is checked against its
// widget before it is taken, so a hand-edited or stale file costs at most that one value, and
// that one is logged. It works on the widgets under window by objectName.
class FormSettings : public QObject
{
    Q_DECLARE_TR_FUNCTIONS(MainWindow)

public:
    // window: the form's top widget; icd: the service whose code table is stored; tools: the
    // table's one way in for a whole table. The form as it stands now is the default.
    FormSettings(QWidget *window, APP_Icd *icd, TableTools *tools, QObject *parent = nullptr);

    void restore(QSettings &settings);
    void save(QSettings &settings) const;
    // Saves into settings, which must outlive the window, whenever the window is closed.
    void saveOnClose(QSettings *settings);
    void restoreDefaults();

    QVariantMap formValues() const;
    // Takes each value of values in turn; one that does not fit its widget leaves the form's
    // default there and is logged, with source naming where it came from.
    void applyFormValues(const QVariantMap &values, const QString &source);

private:
    bool restoreCodes(const QVariant &value, const QString &source);

    QWidget *m_window;
    APP_Icd *m_icd;
    TableTools *m_tools;
    QVariantMap m_defaults;
    QSize m_defaultSize;
};

#endif
