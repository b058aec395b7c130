// The PostgreSQL client library, loaded when the first connection is made rather than when
// the program starts: a run that reads a dump never connects, and loading the library with
// everything it pulls in (Kerberos, LDAP, TLS) costs a process about ten milliseconds.
#pragma once

#include <libpq-fe.h>

#include "error.h"

namespace kt::pq {

// The functions of the library that the program calls.
struct Api {
  decltype(&::PQclear) clear;
  decltype(&::PQconndefaults) conndefaults;
  decltype(&::PQconninfoFree) conninfoFree;
  decltype(&::PQconnectPoll) connectPoll;
  decltype(&::PQconnectStartParams) connectStartParams;
  decltype(&::PQconnectionNeedsPassword) connectionNeedsPassword;
  decltype(&::PQerrorMessage) errorMessage;
  decltype(&::PQexec) exec;
  decltype(&::PQexecParams) execParams;
  decltype(&::PQfinish) finish;
  decltype(&::PQfname) fname;
  decltype(&::PQftype) ftype;
  decltype(&::PQgetisnull) getisnull;
  decltype(&::PQgetlength) getlength;
  decltype(&::PQgetvalue) getvalue;
  decltype(&::PQnfields) nfields;
  decltype(&::PQntuples) ntuples;
  decltype(&::PQresStatus) resStatus;
  decltype(&::PQresultErrorField) resultErrorField;
  decltype(&::PQresultErrorMessage) resultErrorMessage;
  decltype(&::PQresultStatus) resultStatus;
  decltype(&::PQserverVersion) serverVersion;
  decltype(&::PQsetNoticeProcessor) setNoticeProcessor;
  decltype(&::PQsocket) socket;
  decltype(&::PQsslInUse) sslInUse;
  decltype(&::PQstatus) status;
  decltype(&::PQtransactionStatus) transactionStatus;
};

// Loads the library and its functions, once per process; later calls give the first
// outcome again. The error names the library and what the system said.
Result<const Api*> load();

// The loaded library: only once `load` has succeeded (every connection has called it).
const Api& api();

}  // namespace kt::pq
