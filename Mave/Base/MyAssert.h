#pragma once
// Assertions document invariants; a failed one hands its text to the hook and execution goes on.

#define QV_ASSERT_STRING2(x) #x
#define QV_ASSERT_STRING(x) QV_ASSERT_STRING2(x)

// The assertion hook: ignores the text and returns 0.
int myAssert_imp(const char* text);

// Text: the expression, " \rFile ", the source path, " Line ", the line, " \rModified ", the source
// file's date, " Compiled " and the build date and time.
#define myAssert(expression)                                                                \
    ((expression) ? 0                                                                       \
                  : myAssert_imp(#expression " \rFile " __FILE__ " Line " QV_ASSERT_STRING( \
                        __LINE__) " \rModified " __TIMESTAMP__ " Compiled " __DATE__ " " __TIME__))
