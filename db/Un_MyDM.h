#pragma once
// The monitoring data module: the monitors' database connection and the
// four statement objects that the monitors borrow for one tick at a time;
// beside them, the connection of the long reads (the trend plots, the
// conditioning record) on a lane of its own (sqlobjects.h).

#include "sqlobjects.h"

#include <QObject>

namespace hvi {

class Tmydm : public QObject
{
    Q_OBJECT
public:
    explicit Tmydm(QObject *parent = nullptr);
    ~Tmydm() override;

    // Binds the statement objects and configures the connection from the
    // settings file; connects nothing. Raises hvi::Error when the settings
    // file is refused (the connection is then left without a logon).
    void DataModuleCreate();

    // Runs sql over a fresh logon and returns the first column of its first
    // row as an integer, or -2 on any failure. Every call first disconnects,
    // which closes every statement object of the module.
    [[nodiscard]] int QueryScalar(const QString &sql);

    TSQLConnection *const SQLConn;
    // The same laboratory, for reads that may take a minute.
    TSQLConnection *const SQLConnReads;
    TSQLQuery *const SQLDS1;
    TSQLQuery *const SQLQueryA;
    TSQLQuery *const SQLQueryB;
    TSQLQuery *const SQLQueryC;
};

// Set once at start-up, right after the main window.
extern Tmydm *mydm;

// The first value of an open result as QueryScalar reads it: numbers rounded
// half to even (NULL or no row gives 0), texts by StrToInt (NULL or no row
// fails). Raises ConvertError or VariantError.
[[nodiscard]] int scalarValue(const QVariant &value, QMetaType columnType);

} // namespace hvi
