// The PostgreSQL client library, loaded when the first connection is made rather than when
// the program starts: a run that reads a dump never connects, and loading the library with
// everything it pulls in (Kerberos, LDAP, TLS) costs a process about ten milliseconds.
#pragma once

#include <libpq-fe.h>

#include "base/error.h"

namespace kt::pq {

// The functions of the library that the program calls: (field of `Api`, the library's name).
#define KT_LIBPQ_FUNCTIONS(X)                           \
  X(clear, PQclear)                                     \
  X(conndefaults, PQconndefaults)                       \
  X(conninfoFree, PQconninfoFree)                       \
  X(connectPoll, PQconnectPoll)                         \
  X(connectStartParams, PQconnectStartParams)           \
  X(connectionNeedsPassword, PQconnectionNeedsPassword) \
  X(errorMessage, PQerrorMessage)                       \
  X(exec, PQexec)                                       \
  X(execParams, PQexecParams)                           \
  X(finish, PQfinish)                                   \
  X(fname, PQfname)                                     \
  X(ftype, PQftype)                                     \
  X(getisnull, PQgetisnull)                             \
  X(getlength, PQgetlength)                             \
  X(getvalue, PQgetvalue)                               \
  X(nfields, PQnfields)                                 \
  X(ntuples, PQntuples)                                 \
  X(resStatus, PQresStatus)                             \
  X(resultErrorField, PQresultErrorField)               \
  X(resultErrorMessage, PQresultErrorMessage)           \
  X(resultStatus, PQresultStatus)                       \
  X(serverVersion, PQserverVersion)                     \
  X(setNoticeProcessor, PQsetNoticeProcessor)           \
  X(socket, PQsocket)                                   \
  X(sslInUse, PQsslInUse)                               \
  X(status, PQstatus)                                   \
  X(transactionStatus, PQtransactionStatus)

// Those functions, each typed as the library's header declares it.
struct Api {
#define KT_LIBPQ_FIELD(field, function) decltype(&::function) field = nullptr;
  KT_LIBPQ_FUNCTIONS(KT_LIBPQ_FIELD)
#undef KT_LIBPQ_FIELD
};

// Loads the library and its functions, once per process; later calls give the first
// outcome again. The error names the library and what the system said.
Result<const Api*> load();

// The loaded library: only once `load` has succeeded (every connection has called it).
const Api& api();

}  // namespace kt::pq
