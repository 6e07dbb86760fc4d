// Constant expressions of the precompiler: #if and #elif, #eval and
// #evalfloat, and the in-line $evalint and $evalfloat. Every value is kept
// both as a 32-bit integer and as a double; the caller picks one.
#include <math.h>
#include <string.h>

#include "botlib/bl_lexer.h"
#include "botlib/bl_local.h"
#include "botlib/bl_precomp.h"

// Turns a constant expression read from a script into one number in three stages: gathering,
// parsing and reducing. Gathering copies raw tokens into a list and pushes define expansions back
// into the source, so that they are read again like ordinary tokens. Parsing builds a linked list
// of values and one of operators, each operator tagged with its priority and bracket depth.
// Reducing applies one operator at a time until none is left. The value goes to the caller for a
// conditional, while the eval directives push it back into the source as a number token.
#define MAX_EVAL_VALUES    64
#define MAX_EVAL_OPERATORS 64
// Far more than 64 values and 64 operators can use; stops a hostile line
// from being gathered without end.
#define MAX_EVAL_TOKENS    4096

// An operand or intermediate result. Both halves are computed side by side whatever the mode, so
// they can drift apart: 7 / 2 * 2 leaves 6 in intValue and 7 in floatValue.
typedef struct evalValue_s {
    int intValue;
    double floatValue;
    int parentheses;
    struct evalValue_s *prev, *next;
} evalValue_t;

// An operator waiting to be applied. Brackets are not kept as entries of their own; their nesting
// depth is stored here and outranks the priority when two neighbouring operators are compared.
typedef struct evalOperator_s {
    int op;
    int priority;
    int parentheses;
    struct evalOperator_s *prev, *next;
} evalOperator_t;

// ---------------------------------------------------------------- gathering

typedef struct {
    // The list holds copies made for this expression. Precomp_EvaluateGathered frees them, so each
    // gathering must end there, after a failure too.
    scriptToken_t *first, *last;
    int count;
    int defined; // the previous name was "defined"
} evalGather_t;

// Takes one raw token into the list; 0 after an error print. A define's name is not stored: its
// expansion goes in front of the source, and the caller's next read delivers the first token of
// it. Nested defines are resolved the same way, one read at a time.
static int Precomp_GatherToken(precompSource_t *source, const scriptToken_t *token, evalGather_t *g)
{
    if (token->type == LEXTOK_NAME) {
        // The operand of "defined" has to stay a name, so it is neither looked up nor expanded. An
        // opening bracket in between leaves the flag set, which makes "defined(X)" work like
        // "defined X".
        if (g->defined) {
            g->defined = 0;
        } else if (!strcmp(token->text, "defined")) {
            g->defined = 1;
        } else {
            precompDefine_t *define = Precomp_FindHashedDefine(source->defineHash, token->text);
            if (!define) {
                Precomp_Error(source, "can't evaluate %s, not defined", token->text);
                return 0;
            }
            return Precomp_ExpandDefineIntoSource(source, token, define, nullptr);
        }
    } else if (token->type != LEXTOK_NUMBER && token->type != LEXTOK_PUNCTUATION) {
        Precomp_Error(source, "can't evaluate %s", token->text);
        return 0;
    }
    // Counts stored tokens only. The names replaced by their expansion returned above and do not
    // use up the limit.
    if (g->count >= MAX_EVAL_TOKENS) {
        Precomp_Error(source, "expression longer than %d tokens", MAX_EVAL_TOKENS);
        return 0;
    }
    scriptToken_t *t = Precomp_CopyToken(token);
    if (g->last)
        g->last->next = t;
    else
        g->first = t;
    g->last = t;
    g->count++;
    return 1;
}

// Either pointer may be null, as the callers pass only the one for the mode they want.
static void Precomp_ClearResults(int *intValue, double *floatValue)
{
    if (intValue)
        *intValue = 0;
    if (floatValue)
        *floatValue = 0;
}

// Common end of both gatherers: evaluates if ok is still 1, and frees the list in either case. The
// outputs are written even after a failure and are then 0, because Precomp_EvaluateTokens clears
// them before it can fail.
static int Precomp_EvaluateGathered(precompSource_t *source, evalGather_t *g, int ok, int *intValue,
                                    double *floatValue, int integer)
{
    int iv = 0;
    double fv = 0;
    if (ok)
        ok = Precomp_EvaluateTokens(source, g->first, &iv, &fv, integer);
    Precomp_FreeTokenList(g->first);
    if (intValue)
        *intValue = iv;
    if (floatValue)
        *floatValue = fv;
    return ok;
}

int Precomp_Evaluate(precompSource_t *source, int *intValue, double *floatValue, int integer)
{
    Precomp_ClearResults(intValue, floatValue);
    scriptToken_t token;
    // The first token is read apart from the loop so that an empty line gets its own message.
    if (!Precomp_ReadLine(source, &token)) {
        Precomp_Error(source, "no value after #if/#elif");
        return 0;
    }
    evalGather_t g = {};
    int ok;
    // A define is expanded into the source during the pass, so the next Precomp_ReadLine meets its
    // tokens before the rest of the line.
    do {
        ok = Precomp_GatherToken(source, &token, &g);
    } while (ok && Precomp_ReadLine(source, &token));
    return Precomp_EvaluateGathered(source, &g, ok, intValue, floatValue, integer);
}

int Precomp_DollarEvaluate(precompSource_t *source, int *intValue, double *floatValue, int integer)
{
    Precomp_ClearResults(intValue, floatValue);
    scriptToken_t token;
    // The opening parenthesis is taken without looking at it.
    if (!Precomp_ReadSourceToken(source, &token)) {
        Precomp_Error(source, "no leading ( after $evalint/$evalfloat");
        return 0;
    }
    if (!Precomp_ReadSourceToken(source, &token)) {
        Precomp_Error(source, "nothing to evaluate");
        return 0;
    }
    evalGather_t g = {};
    // Starts at 1 for the opening parenthesis already taken. In $evalint((1+2)*3) the count goes
    // 2, 1, 0, and the last ")" ends the loop without being gathered. Parentheses that come from a
    // define are counted too, since they are read back through this loop.
    int indent = 1, ok = 1;
    do {
        if (token.type == LEXTOK_PUNCTUATION) {
            if (!strcmp(token.text, "("))
                indent++;
            else if (!strcmp(token.text, ")") && --indent <= 0)
                break;
        }
        ok = Precomp_GatherToken(source, &token, &g);
    } while (ok && Precomp_ReadSourceToken(source, &token));
    return Precomp_EvaluateGathered(source, &g, ok, intValue, floatValue, integer);
}

// ---------------------------------------------------------------- evaluation

static int Precomp_OperatorPriority(int op)
{
    switch (op) {
    case P_BIN_NOT:
    case P_LOGIC_NOT:
        return 16;
    case P_MUL:
    case P_DIV:
    case P_MOD:
        return 15;
    case P_ADD:
    case P_SUB:
        return 14;
    case P_RSHIFT:
    case P_LSHIFT:
        return 13;
    case P_LOGIC_GEQ:
    case P_LOGIC_LEQ:
    case P_LOGIC_GREATER:
    case P_LOGIC_LESS:
        return 12;
    case P_LOGIC_EQ:
    case P_LOGIC_UNEQ:
        return 11;
    case P_BIN_AND:
        return 10;
    case P_BIN_XOR:
        return 9;
    case P_BIN_OR:
        return 8;
    case P_LOGIC_AND:
        return 7;
    case P_LOGIC_OR:
        return 6;
    case P_QUESTIONMARK:
    case P_COLON:
        return 5;
    default:
        return 0;
    }
}

// The ranges depend on the numeric order of the lexer's P_ constants. Renumbering those or
// inserting one changes which operators are accepted here.
static int Precomp_InvalidOperator(int op)
{
    if (op < P_LOGIC_AND || op > P_QUESTIONMARK)
        return 1;
    return (op >= P_MUL_ASSIGN && op <= P_SUB_ASSIGN) || (op >= P_BIN_AND_ASSIGN && op <= P_BIN_XOR_ASSIGN) ||
           (op >= P_POINTERREF && op <= P_CPP2) || op == P_ASSIGN || (op >= P_REF && op <= P_SEMICOLON);
}

// Operators with no meaning for doubles. Eval_Parse refuses them in float mode, so the reduction
// meets them in integer mode only.
static int Precomp_FloatIllegal(int op)
{
    return op == P_BIN_NOT || op == P_MOD || op == P_RSHIFT || op == P_LSHIFT || op == P_BIN_AND ||
           op == P_BIN_OR || op == P_BIN_XOR;
}

// Unary operators take one value and stand before it. Minus is not among them, because Eval_Parse
// folds a leading minus into the number.
static int Precomp_IsUnary(int op)
{
    return op == P_BIN_NOT || op == P_LOGIC_NOT;
}

// The arrays are the storage and the pointers link the entries still in play. Removing an entry
// unlinks it without giving its slot back, so the limits count everything in the expression. The
// links point into the struct itself, so it must not be copied once filled.
typedef struct {
    evalValue_t values[MAX_EVAL_VALUES];
    int numValues;
    evalValue_t *firstValue, *lastValue;
    evalOperator_t operators[MAX_EVAL_OPERATORS];
    int numOperators;
    evalOperator_t *firstOperator, *lastOperator;
} evalState_t;

// Appends at the end, which keeps the values in the order they were written. The reduction relies
// on that to pair values with operators.
static evalValue_t *Eval_AddValue(precompSource_t *source, evalState_t *e, int iv, double fv, int parentheses)
{
    if (e->numValues >= MAX_EVAL_VALUES) {
        Precomp_Error(source, "out of value space\n");
        return nullptr;
    }
    evalValue_t *v = &e->values[e->numValues++];
    v->intValue = iv;
    v->floatValue = fv;
    v->parentheses = parentheses;
    v->next = nullptr;
    v->prev = e->lastValue;
    if (e->lastValue)
        e->lastValue->next = v;
    else
        e->firstValue = v;
    e->lastValue = v;
    return v;
}

static void Eval_RemoveValue(evalState_t *e, evalValue_t *v)
{
    if (v->prev)
        v->prev->next = v->next;
    else
        e->firstValue = v->next;
    if (v->next)
        v->next->prev = v->prev;
    else
        e->lastValue = v->prev;
}

static void Eval_RemoveOperator(evalState_t *e, evalOperator_t *o)
{
    if (o->prev)
        o->prev->next = o->next;
    else
        e->firstOperator = o->next;
    if (o->next)
        o->next->prev = o->prev;
    else
        e->lastOperator = o->prev;
}

// Integer arithmetic that wraps instead of trapping.
static int Eval_Wrap(uint32_t v)
{
    return (int)v;
}

// b must not be 0; the callers test it first. The result is cut towards zero, so -7 / 2 is -3 with
// remainder -1. For b of -1, INT_MIN wraps back to INT_MIN.
static int Eval_Divide(int a, int b, int remainder)
{
    if (b == -1)
        return remainder ? 0 : Eval_Wrap(0u - (uint32_t)a); // INT_MIN / -1 would trap
    return remainder ? a % b : a / b;
}

// Turns the token list into values and operators; 0 after an error.
static int Eval_Parse(precompSource_t *source, const scriptToken_t *tokens, evalState_t *e, int integer)
{
    // lastWasValue tells whether an operand was just completed, which decides if an operator may
    // follow and if "-" subtracts or negates. negative is set between a leading minus and its
    // number.
    int parentheses = 0, lastWasValue = 0, negative = 0;
    for (const scriptToken_t *t = tokens; t; t = t->next) {
        switch (t->type) {
        case LEXTOK_NAME: {
            if (lastWasValue || negative) {
                Precomp_Error(source, "syntax error in #if/#elif");
                return 0;
            }
            if (strcmp(t->text, "defined")) {
                Precomp_Error(source, "undefined name %s in #if/#elif", t->text);
                return 0;
            }
            // The loop's own cursor moves over the optional bracket and the name, so these tokens
            // never reach the switch. Each step can run off the list's end and is tested for null.
            t = t->next;
            int brace = 0;
            if (t && !strcmp(t->text, "(")) {
                brace = 1;
                t = t->next;
            }
            if (!t || t->type != LEXTOK_NAME) {
                Precomp_Error(source, "defined without name in #if/#elif");
                return 0;
            }
            // The name only has to exist; its value plays no part, so a define with the value 0
            // still counts as 1.
            int isDefined = Precomp_FindHashedDefine(source->defineHash, t->text) != nullptr;
            if (!Eval_AddValue(source, e, isDefined, isDefined, parentheses))
                return 0;
            if (brace) {
                t = t->next;
                if (!t || strcmp(t->text, ")")) {
                    Precomp_Error(source, "defined without ) in #if/#elif");
                    return 0;
                }
            }
            lastWasValue = 1;
            break;
        }
        case LEXTOK_NUMBER: {
            if (lastWasValue) {
                Precomp_Error(source, "syntax error in #if/#elif");
                return 0;
            }
            // Values above INT_MAX wrap to negative: 0xFFFFFFFF becomes -1.
            int iv = (int)t->intValue;
            double fv = t->floatValue;
            if (negative) {
                iv = Eval_Wrap(0u - (uint32_t)iv);
                fv = -fv;
            }
            if (!Eval_AddValue(source, e, iv, fv, parentheses))
                return 0;
            lastWasValue = 1;
            negative = 0;
            break;
        }
        case LEXTOK_PUNCTUATION: {
            int op = t->subtype;
            // After a leading minus only a number is accepted. "- -2" and "-(2)" both end here,
            // while "3 - -2" passes because its first minus is a subtraction.
            if (negative) {
                Precomp_Error(source, "misplaced minus sign in #if/#elif");
                return 0;
            }
            // A bracket changes only the depth given to what follows and leaves lastWasValue
            // alone. After "(" a minus can therefore still be a sign, and after ")" an operator
            // still finds its left operand.
            if (op == P_PARENTHESESOPEN) {
                parentheses++;
                break;
            }
            if (op == P_PARENTHESESCLOSE) {
                if (--parentheses < 0) {
                    Precomp_Error(source, "too many ) in #if/#elsif");
                    return 0;
                }
                break;
            }
            if (!integer && Precomp_FloatIllegal(op)) {
                Precomp_Error(source, "illigal operator %s on floating point operands\n", t->text);
                return 0;
            }
            if (Precomp_InvalidOperator(op)) {
                Precomp_Error(source, "invalid operator %s in #if/#elif", t->text);
                return 0;
            }
            if (op == P_INC || op == P_DEC) {
                Precomp_Error(source, "++ or -- used in #if/#elif");
                return 0;
            }
            // No operand before it means a sign. "-5" thus becomes one value and uses no operator
            // slot.
            if (op == P_SUB && !lastWasValue) {
                negative = 1;
                break;
            }
            if (Precomp_IsUnary(op) && lastWasValue) {
                Precomp_Error(source, "! or ~ after value in #if/#elif");
                return 0;
            }
            if (!Precomp_IsUnary(op) && !lastWasValue) {
                Precomp_Error(source, "operator %s after operator in #if/#elif", t->text);
                return 0;
            }
            if (e->numOperators >= MAX_EVAL_OPERATORS) {
                Precomp_Error(source, "out of operator space\n");
                return 0;
            }
            evalOperator_t *o = &e->operators[e->numOperators++];
            o->op = op;
            o->priority = Precomp_OperatorPriority(op);
            o->parentheses = parentheses;
            o->next = nullptr;
            o->prev = e->lastOperator;
            if (e->lastOperator)
                e->lastOperator->next = o;
            else
                e->firstOperator = o;
            e->lastOperator = o;
            lastWasValue = 0;
            break;
        }
        default:
            Precomp_Error(source, "unknown %s in #if/#elif", t->text);
            return 0;
        }
    }
    // Catches an empty list as well, for instance when every define expanded to nothing. After
    // this test at least one value exists.
    if (!lastWasValue) {
        Precomp_Error(source, "trailing operator in #if/#elif");
        return 0;
    }
    if (parentheses) {
        Precomp_Error(source, "too many ( in #if/#elif");
        return 0;
    }
    return 1;
}

// Reduces the two lists from the left. integer picks the half that decides divisions by zero and
// "? :", so the caller should read the output of the same mode. Both sides of "&&", "||" and ":"
// are worked out, so 0 && 1 / 0 still ends in the division error.
int Precomp_EvaluateTokens(precompSource_t *source, scriptToken_t *tokens, int *intValue, double *floatValue,
                           int integer)
{
    evalState_t e;
    memset(&e, 0, sizeof(e));
    Precomp_ClearResults(intValue, floatValue);
    if (!Eval_Parse(source, tokens, &e, integer))
        return 0;

    // The condition of a "?" leaves the value list when it is applied and is kept here until its
    // ":" comes up.
    int questionPending = 0, questionInt = 0;
    double questionFloat = 0;
    while (e.firstOperator) {
        evalOperator_t *o = e.firstOperator;
        evalValue_t *v = e.firstValue;
        // Walks right while the next operator sits deeper in brackets or, at equal depth, binds
        // tighter. In 2 * (3 + 4) it moves from "*" to "+", which gives 7 first and then 14. Equal
        // priorities stop the walk, so 8 - 3 - 2 goes left to right and gives 3.
        while (o->next && (o->next->parentheses > o->parentheses ||
                           (o->next->parentheses == o->parentheses && o->next->priority > o->priority))) {
            // v has to stay the left operand of o. A binary operator uses up one value on its left
            // when it is passed; a unary one has none there, so v stays where it is.
            if (!Precomp_IsUnary(o->op)) {
                v = v ? v->next : nullptr;
                if (!v) {
                    Precomp_Error(source, "mising values in #if/#elif");
                    return 0;
                }
            }
            o = o->next;
        }
        // v is the only operand of a unary operator and w is the right operand of a binary one.
        evalValue_t *w = v ? v->next : nullptr;
        if (!v || (!Precomp_IsUnary(o->op) && !w)) {
            Precomp_Error(source, "mising values in #if/#elif");
            return 0;
        }
        int integerOnly = 0;
        switch (o->op) {
        case P_LOGIC_NOT:
            v->intValue = !v->intValue;
            v->floatValue = !v->floatValue;
            break;
        case P_BIN_NOT:
            v->intValue = ~v->intValue;
            break;
        case P_MUL:
            v->intValue = Eval_Wrap((uint32_t)v->intValue * (uint32_t)w->intValue);
            v->floatValue *= w->floatValue;
            break;
        case P_DIV:
            // Each mode tests the divisor it divides by, so that 1 / 0.5
            // in float mode is not taken for a division by zero.
            if (integer ? !w->intValue : w->floatValue == 0) {
                Precomp_Error(source, "divide by zero in #if/#elif\n");
                return 0;
            }
            // The half that is not asked for may have a zero divisor without this being an error,
            // so it is guarded separately and becomes 0.
            v->intValue = w->intValue ? Eval_Divide(v->intValue, w->intValue, 0) : 0;
            v->floatValue = w->floatValue != 0 ? v->floatValue / w->floatValue : 0;
            break;
        case P_MOD:
            if (!w->intValue) {
                Precomp_Error(source, "divide by zero in #if/#elif\n");
                return 0;
            }
            v->intValue = Eval_Divide(v->intValue, w->intValue, 1);
            integerOnly = 1;
            break;
        case P_ADD:
            v->intValue = Eval_Wrap((uint32_t)v->intValue + (uint32_t)w->intValue);
            v->floatValue += w->floatValue;
            break;
        case P_SUB:
            v->intValue = Eval_Wrap((uint32_t)v->intValue - (uint32_t)w->intValue);
            v->floatValue -= w->floatValue;
            break;
        case P_LOGIC_AND:
            v->intValue = v->intValue && w->intValue;
            v->floatValue = v->floatValue != 0 && w->floatValue != 0;
            break;
        case P_LOGIC_OR:
            v->intValue = v->intValue || w->intValue;
            v->floatValue = v->floatValue != 0 || w->floatValue != 0;
            break;
        case P_LOGIC_GEQ:
            v->intValue = v->intValue >= w->intValue;
            v->floatValue = v->floatValue >= w->floatValue;
            break;
        case P_LOGIC_LEQ:
            v->intValue = v->intValue <= w->intValue;
            v->floatValue = v->floatValue <= w->floatValue;
            break;
        case P_LOGIC_GREATER:
            v->intValue = v->intValue > w->intValue;
            v->floatValue = v->floatValue > w->floatValue;
            break;
        case P_LOGIC_LESS:
            v->intValue = v->intValue < w->intValue;
            v->floatValue = v->floatValue < w->floatValue;
            break;
        case P_LOGIC_EQ:
            v->intValue = v->intValue == w->intValue;
            v->floatValue = v->floatValue == w->floatValue;
            break;
        case P_LOGIC_UNEQ:
            v->intValue = v->intValue != w->intValue;
            v->floatValue = v->floatValue != w->floatValue;
            break;
        case P_RSHIFT:
            // The mask keeps the count within 0..31, because shifting an int by 32 or more is
            // undefined. A shift by 33 therefore acts as a shift by 1.
            v->intValue >>= (w->intValue & 31);
            integerOnly = 1;
            break;
        case P_LSHIFT:
            v->intValue = Eval_Wrap((uint32_t)v->intValue << (w->intValue & 31));
            integerOnly = 1;
            break;
        case P_BIN_AND:
            v->intValue &= w->intValue;
            integerOnly = 1;
            break;
        case P_BIN_OR:
            v->intValue |= w->intValue;
            integerOnly = 1;
            break;
        case P_BIN_XOR:
            v->intValue ^= w->intValue;
            integerOnly = 1;
            break;
        case P_QUESTIONMARK:
            if (questionPending) {
                Precomp_Error(source, "? after ? in #if/#elif");
                return 0;
            }
            questionPending = 1;
            questionInt = v->intValue;
            questionFloat = v->floatValue;
            break;
        case P_COLON:
            if (!questionPending) {
                Precomp_Error(source, ": without ? in #if/#elif");
                return 0;
            }
            // For 0 ? 5 : 7 the 0 is already gone from the list, v is 5 and w is 7, so v takes 7.
            // With a non-zero condition v keeps 5. Only the half of the current mode is replaced.
            if (integer ? !questionInt : questionFloat == 0) {
                if (integer)
                    v->intValue = w->intValue;
                else
                    v->floatValue = w->floatValue;
            }
            questionPending = 0;
            break;
        }
        // These operators worked on integers alone, so the double is set to match the result.
        if (integerOnly)
            v->floatValue = v->intValue;
        // The result stays in v, in the place of its operands, ready for the next operator. "?" is
        // the exception: its condition is dropped, so that both alternatives become neighbours for
        // ":".
        if (o->op == P_QUESTIONMARK)
            Eval_RemoveValue(&e, v);
        else if (!Precomp_IsUnary(o->op))
            Eval_RemoveValue(&e, w);
        Eval_RemoveOperator(&e, o);
    }
    if (e.firstValue) {
        if (intValue)
            *intValue = e.firstValue->intValue;
        if (floatValue)
            *floatValue = e.firstValue->floatValue;
    }
    return 1;
}

// ---------------------------------------------------------------- directives

// Pushes the result back as a number, preceded by "-" when negative.
static void Precomp_PushNumber(precompSource_t *source, int negative, const char *text, int subtype,
                               uint32_t intValue, double floatValue)
{
    scriptToken_t token;
    // Zeroing also leaves linesCrossed at 0, so the number does not count as starting a new line.
    memset(&token, 0, sizeof(token));
    lexScript_t *script = source->scriptStack;
    token.line = script ? script->line : 0;
    token.whiteSpaceStart = token.whiteSpaceEnd = script ? script->scriptPtr : nullptr;
    token.type = LEXTOK_NUMBER;
    token.subtype = subtype;
    token.intValue = intValue;
    token.floatValue = floatValue;
    Ys_strncpyz(token.text, text, sizeof(token.text));
    // The number goes back before its sign because unread tokens are delivered newest first. For
    // -2 the reader gets "-" and then "2".
    Precomp_UnreadSourceToken(source, &token);
    if (negative) {
        token.type = LEXTOK_PUNCTUATION;
        token.subtype = P_SUB;
        token.intValue = 0;
        token.floatValue = 0;
        Ys_strncpyz(token.text, "-", sizeof(token.text));
        Precomp_UnreadSourceToken(source, &token);
    }
}

// Evaluates and pushes the result back. integer picks the mode; dollar picks the bracketed form
// over the rest of the line. On failure nothing is pushed.
static int Precomp_EvalResult(precompSource_t *source, int integer, int dollar)
{
    int iv;
    double fv;
    char text[MAX_TOKEN];
    if (integer) {
        if (!(dollar ? Precomp_DollarEvaluate : Precomp_Evaluate)(source, &iv, nullptr, 1))
            return 0;
        // Negating as unsigned also works for INT_MIN, whose magnitude 2147483648 does not fit an
        // int.
        uint32_t magnitude = iv < 0 ? 0u - (uint32_t)iv : (uint32_t)iv;
        snprintf(text, sizeof(text), "%u", magnitude);
        Precomp_PushNumber(source, iv < 0, text, LEXNUM_DECIMAL | LEXNUM_INTEGER | LEXNUM_LONG, magnitude,
                           magnitude);
    } else {
        if (!(dollar ? Precomp_DollarEvaluate : Precomp_Evaluate)(source, nullptr, &fv, 0))
            return 0;
        double magnitude = fabs(fv);
        // The text is rounded to two decimals while the token's floatValue keeps the full result:
        // 1.0 / 3 reads "0.33" as text.
        snprintf(text, sizeof(text), "%1.2f", magnitude);
        Precomp_PushNumber(source, fv < 0, text, LEXNUM_DECIMAL | LEXNUM_FLOAT | LEXNUM_LONG,
                           Lex_DoubleToUnsigned(magnitude), magnitude);
    }
    return 1;
}

// The evaluation directives do nothing inside a skipped region: their
// tokens would be dropped there anyway.
int Precomp_Directive_eval(precompSource_t *source)
{
    return source->skip > 0 ? 1 : Precomp_EvalResult(source, 1, 0);
}

int Precomp_Directive_evalfloat(precompSource_t *source)
{
    return source->skip > 0 ? 1 : Precomp_EvalResult(source, 0, 0);
}

// Called with "$" already read. In a skipped region the name after it is left for the reader. A
// token that is not one of the two known names is put back before the error.
int Precomp_DollarDirective(precompSource_t *source)
{
    if (source->skip > 0)
        return 1;
    scriptToken_t token;
    if (!Precomp_ReadSourceToken(source, &token)) {
        Precomp_Error(source, "found $ without name");
        return 0;
    }
    // The name must stand on the same line as "$". A token from a later line is put back, so that
    // it is not lost with the error.
    if (token.linesCrossed > 0) {
        Precomp_UnreadSourceToken(source, &token);
        Precomp_Error(source, "found $ at end of line");
        return 0;
    }
    if (token.type == LEXTOK_NAME) {
        if (!strcmp(token.text, "evalint"))
            return Precomp_EvalResult(source, 1, 1);
        if (!strcmp(token.text, "evalfloat"))
            return Precomp_EvalResult(source, 0, 1);
    }
    Precomp_UnreadSourceToken(source, &token);
    Precomp_Error(source, "unknown precompiler directive %s", token.text);
    return 0;
}
