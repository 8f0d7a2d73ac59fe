#pragma once

// The members of the dual interface IRepSegment in interface order (the form of the rows as
// in SBInvoiceMembers.h).
// clang-format off
#define LANTOR_REPSEGMENT_MEMBERS(GET, PUT, METHOD) \
    METHOD(ConnectKP, 1, Local, (), (), "") \
    METHOD(DisconnectKP, 2, Forward, (), (), "") \
    METHOD(MoveToPos, 3, Forward, (LONG Index), (Index), "") \
    GET(Count, 5, Forward, Long, "") \
    GET(Index, 6, Forward, Long, "") \
    GET(TypeCode, 7, Forward, Text, "") \
    GET(StartNo, 8, Forward, Text, "") \
    GET(SegAttr, 9, Forward, Text, "") \
    GET(Machine, 10, Forward, Short, "") \
    GET(Numbers, 11, Forward, Long, "") \
    GET(RetCode, 12, Forward, Short, "") \
    GET(Month, 4, Forward, Short, "") \
    PUT(Month, 4, Forward, Short, "") \
    GET(InvKind, 13, Local, Short, "") \
    GET(CertPassword, 14, Local, Text, "") \
    PUT(CertPassword, 14, Local, Text, "")
// clang-format on
