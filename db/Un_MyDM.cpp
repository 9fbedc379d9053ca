/*
 * Builds the data module's two connections and four statements, and reads single integer results.
 * The constructor creates every object as a Qt child of the module. DataModuleCreate must run
 * before the connections are used, because it configures both of them, the long-reads one from the
 * main one's settings. QueryScalar reconnects and runs its SQL on SQLDS1, turning the first field
 * into an int through scalarValue.
 */
#include "Un_MyDM.h"

#include "errors.h"

#include <cmath>
#include <limits>

namespace hvi {

// Null until assigned; the constructor does not set it.
Tmydm *mydm = nullptr;

Tmydm::Tmydm(QObject *parent)
    : QObject(parent),
      SQLConn(new TSQLConnection(this)),
      SQLConnReads(new TSQLConnection(this, DbLane::LongReads)),
      SQLDS1(new TSQLQuery(QStringLiteral("SQLDS1"), this)),
      SQLQueryA(new TSQLQuery(QStringLiteral("SQLQueryA"), this)),
      SQLQueryB(new TSQLQuery(QStringLiteral("SQLQueryB"), this)),
      SQLQueryC(new TSQLQuery(QStringLiteral("SQLQueryC"), this))
{
    setObjectName(QStringLiteral("mydm"));
    SQLConn->setObjectName(QStringLiteral("SQLConn"));
    SQLConnReads->setObjectName(QStringLiteral("SQLConnReads"));
    SQLConn->loginPrompt = false;
    // The stored description binds B and C; DataModuleCreate binds the others.
    SQLQueryB->setConnection(SQLConn);
    SQLQueryC->setConnection(SQLConn);
}

Tmydm::~Tmydm()
{
    // Both connections are closed on destruction, before Qt deletes the child objects.
    SQLConn->close();
    SQLConnReads->close();
}

void Tmydm::DataModuleCreate()
{
    SQLDS1->setConnection(SQLConn);
    SQLQueryA->setConnection(SQLConn);
    SQLConn->connectionName = QStringLiteral("VeriviDO");
    SQLConn->driverName = QStringLiteral("Oracle");
    SQLConn->getDriverFunc = QStringLiteral("getSQLDriverORACLE");
    SQLConn->libraryName = QStringLiteral("dbexpora.dll");
    SQLConn->loginPrompt = false;
    SQLConn->vendorLib = QStringLiteral("OCI.DLL");
    SQLConn->configure(loadConnectionSettings());
    // The long-reads connection copies the main one's settings, so both reach the same database
    // with the same logon.
    SQLConnReads->configure(SQLConn->settings());
}

int scalarValue(const QVariant &value, QMetaType columnType)
{
    // A NULL carries no useful type of its own, so the column's type picks the branch. A NULL in a
    // numeric column gives 0, and a NULL in a text column reaches StrToInt as an empty string.
    const QMetaType type = value.isNull() ? columnType : value.metaType();
    switch (type.id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Bool: {
        if (value.isNull())
            return 0;
        // The default rounding mode rounds halves to even.
        const double rounded = std::nearbyint(value.toDouble());
        // The negated test also catches NaN, which fails both comparisons. Example: 2.5 rounds to
        // 2, 3.5 rounds to 4, and 3e9 throws.
        if (!(rounded >= std::numeric_limits<int>::min() && rounded <= std::numeric_limits<int>::max()))
            throw VariantError(QStringLiteral("Overflow while converting variant of type (Double) into type (Integer)"));
        // 64-bit integers are range-checked on their exact value, since a double cannot hold every
        // qlonglong exactly.
        if (type.id() == QMetaType::LongLong || type.id() == QMetaType::ULongLong) {
            const qlonglong whole = value.toLongLong();
            if (whole < std::numeric_limits<int>::min() || whole > std::numeric_limits<int>::max())
                throw VariantError(QStringLiteral("Overflow while converting variant of type (Int64) into type (Integer)"));
            return int(whole);
        }
        return int(rounded);
    }
    default:
        return StrToInt(value.isNull() ? QString() : value.toString());
    }
}

int Tmydm::QueryScalar(const QString &sql)
{
    // Closing the connection first makes each call log on afresh.
    SQLConn->close();
    SQLDS1->close();
    SQLDS1->setConnection(SQLConn);
    SQLDS1->setSql(sql);
    try {
        SQLDS1->open();
        const int value = scalarValue(SQLDS1->field(0), SQLDS1->fieldType(0));
        SQLDS1->close();
        return value;
    } catch (const QuitRequested &) {
        // Not a failure: nothing is shown on the way out.
        throw;
    } catch (...) {
        // Any other failure, an overflow from scalarValue included, becomes -2.
        return -2;
    }
}

} // namespace hvi
