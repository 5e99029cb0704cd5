#pragma once
// A phase's constant description of one of its parameters, kept in static tables and handed out
// through the phase. Text pointers may be null (read as empty); GUISpec holds the parsed form.

struct GUITxSpec {
    int tag;
    // 2 to 6 numeric, 8 and 9 integer default, 12 choice list; other kinds carry texts only.
    int kind;
    int extra[2];
    int parNo;  // 256 + the parameter's number
    int extra2;
    const char* name;
    const char* auxText1;
    // Numeric kinds: up to four range numbers and an int; kinds 8 and 9: the default; kind 12: the
    // choices ("Off|On", "5=Five|Six").
    const char* rangeText;
    const char* defaultText;  // numeric kinds: the default value
    const char* auxText2;
    const char* auxText3;
};
