/*
 * Expands one member-table row into the override an implementation class must supply. Each getter,
 * putter or method either hands its value to the outside object through forwardGet, forwardPut or
 * forwardMethod, keyed by the member's name as UTF-16 text, or calls a local_ function the class
 * defines itself. The row's How column picks the inner macro by token pasting, so only Forward and
 * Local are accepted there.
 */
#pragma once

#include <tuple>

// The overrides a member-table row makes in an implementation class: Forward rows pass the
// member on to the outside object by the same name, Local rows call the class's own
// local_<accessor>_<name> function.
#define LANTOR_IMPLEMENT_GET(Name, Id, How, Type, Help)                                                      \
    HRESULT get_##Name(Type::type *Value) noexcept override                                                  \
    {                                                                                                        \
        LANTOR_GET_##How(Name, Type)                                                                         \
    }
#define LANTOR_IMPLEMENT_PUT(Name, Id, How, Type, Help)                                                      \
    HRESULT put_##Name(Type::type Value) noexcept override                                                   \
    {                                                                                                        \
        LANTOR_PUT_##How(Name, Type)                                                                         \
    }
// Params is the parenthesised parameter list of the row, e.g. (LONG Index), so it becomes the
// signature as written.
#define LANTOR_IMPLEMENT_METHOD(Name, Id, How, Params, Args, Help)                                           \
    HRESULT Name Params noexcept override                                                                    \
    {                                                                                                        \
        LANTOR_METHOD_##How(Name, Args)                                                                      \
    }

// Concatenating the empty literal u"" with the stringised name turns ConnectKP into u"ConnectKP",
// so forwarded members are addressed by name, not by DISPID.
#define LANTOR_GET_Forward(Name, Type) return forwardGet<Type>(u"" #Name, Value);
#define LANTOR_GET_Local(Name, Type) return local_get_##Name(Value);
#define LANTOR_PUT_Forward(Name, Type) return forwardPut<Type>(u"" #Name, Value);
#define LANTOR_PUT_Local(Name, Type) return local_put_##Name(Value);
// Args is parenthesised, e.g. (Index), so std::make_tuple Args reads std::make_tuple(Index) and
// all arguments travel as one tuple.
#define LANTOR_METHOD_Forward(Name, Args) return forwardMethod(u"" #Name, std::make_tuple Args);
// Args follows the name directly, giving local_MoveToPos(Index), or local_ConnectKP() for an empty
// list.
#define LANTOR_METHOD_Local(Name, Args) return local_##Name Args;
