// Chat text: word and substring searches, synonym lists, random-string
// lists, match templates, and the message syntax every chat file shares.
#include <ctype.h>
#include <string.h>

#include "botlib/bl_chat.h"
#include "botlib/bl_lexer.h"
#include "botlib/bl_local.h"
#include "botlib/bl_precomp.h"
#include "botlib/bl_struct.h"

// ---------------------------------------------------------------- text routines

int BotText_IsWordChar(int c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return 1;
    // The test of c comes first because strchr also finds the terminator, so 0 would pass as a
    // word character.
    return c && strchr("'()+,-:=?[]_", c) != nullptr;
}

void BotTextCollapseSpaces(char *text)
{
    if (!text)
        return;
    // Works in place: each run of characters that BotText_IsWordChar refuses, not just blanks,
    // becomes one blank, and such runs at either end vanish. "  hi!! you " becomes "hi you", while
    // "don't" keeps its quote.
    char *out = text;
    const char *in = text;
    for (;;) {
        while (*in && !BotText_IsWordChar((unsigned char)*in))
            in++;
        if (!*in)
            break;
        // A blank is written just between words. The run skipped before this word was at least one
        // character long, so out cannot overtake in.
        if (out != text)
            *out++ = ' ';
        while (*in && BotText_IsWordChar((unsigned char)*in))
            *out++ = *in++;
    }
    *out = 0;
}

int BotTextFindSubstring(const char *text, const char *part, int caseSensitive)
{
    if (!text || !part)
        return -1;
    int len = (int)strlen(text), plen = (int)strlen(part);
    // When part is longer than text the bound is negative and the loop does not run. An empty part
    // matches at once and gives 0.
    for (int i = 0; i <= len - plen; i++) {
        int j = 0;
        for (; part[j]; j++) {
            // The casts matter: toupper is undefined for negative values other than EOF.
            int a = (unsigned char)text[i + j], b = (unsigned char)part[j];
            if (!caseSensitive) {
                a = toupper(a);
                b = toupper(b);
            }
            if (a != b)
                break;
        }
        if (!part[j])
            return i;
    }
    return -1;
}

// Does word stand at p, followed by the end or a blank?
static int BotText_WordAt(const char *p, const char *word, int caseSensitive)
{
    int j = 0;
    for (; word[j]; j++) {
        int a = (unsigned char)p[j], b = (unsigned char)word[j];
        if (!a)
            return 0;
        if (!caseSensitive) {
            a = toupper(a);
            b = toupper(b);
        }
        if (a != b)
            return 0;
    }
    // The next character must end the word, so "gun" is not found in "guns". Punctuation does not
    // count as an end, so "gun," fails too.
    return p[j] == 0 || p[j] == ' ';
}

char *BotTextFindWord(char *text, const char *word, int caseSensitive)
{
    if (!text || !word || !word[0])
        return nullptr;
    char *p = text;
    for (;;) {
        if (BotText_WordAt(p, word, caseSensitive))
            return p;
        while (*p && *p != ' ')
            p++;
        if (!*p)
            return nullptr;
        p++;
    }
}

// Puts replacement in place of the len characters at p when the text stays
// within a chat text; gives 1 when it did.
static int BotText_Splice(char *text, char *p, int len, const char *replacement)
{
    int rlen = (int)strlen(replacement);
    int total = (int)strlen(text);
    // A text that does not grow is accepted without a length test. For growth, a 148-character
    // text with a 2-character word and a 5-character replacement would reach 151, so it is refused
    // and left unchanged. The buffer must hold 151 bytes.
    if (rlen > len && total - len + rlen > CHAT_MESSAGE_MAX)
        return 0;
    // The two ranges can overlap, hence memmove, and the + 1 carries the terminator along. It has
    // to run before memcpy, which would overwrite the tail when the replacement is longer.
    memmove(p + rlen, p + len, strlen(p + len) + 1);
    memcpy(p, replacement, rlen);
    return 1;
}

// Works from left to right and resumes behind each replacement, so the text put in is not searched
// again and a replacement that contains the word cannot loop forever.
void BotTextReplaceWord(char *text, const char *word, const char *replacement)
{
    if (!text || !word || !word[0] || !replacement)
        return;
    int wlen = (int)strlen(word), rlen = (int)strlen(replacement);
    char *p = BotTextFindWord(text, word, 0);
    while (p) {
        // Abbreviations: leave a word that is part of the replacement already there.
        int inside = 0;
        if (rlen) {
            // Looks for a copy of the replacement that covers p. With word "rocket" and
            // replacement "rocket launcher", the text "my rocket launcher" has r and p at offset
            // 3, and 3 < 3 + 15, so it is left alone instead of becoming "my rocket launcher
            // launcher".
            for (char *r = BotTextFindWord(text, replacement, 0); r && r <= p;) {
                if (p < r + rlen) {
                    inside = 1;
                    break;
                }
                while (*r && *r != ' ')
                    r++;
                r = *r ? BotTextFindWord(r, replacement, 0) : nullptr;
            }
        }
        // An accepted splice has put rlen characters at p, while a refused one leaves the old word
        // of wlen characters. Either step lands on the blank or the end behind the word.
        char *next;
        if (!inside && BotText_Splice(text, p, wlen, replacement))
            next = p + rlen;
        else
            next = p + wlen;
        p = *next ? BotTextFindWord(next, word, 0) : nullptr;
    }
}

// ---------------------------------------------------------------- the chat message syntax

int BotChatMessageRead(precompSource_t *source, char *buffer)
{
    scriptToken_t token;
    // Joins comma-separated parts until ";". Strings are appended without their quotes, a number
    // becomes an escape-coded variable and a name an escape-coded random-string name. "hi "
    // followed by 0 gives "hi ", the escape mark, v0 and the mark again, 7 characters. The
    // caller's buffer must hold 151 bytes.
    buffer[0] = 0;
    for (;;) {
        if (!Precomp_ExpectAny(source, &token))
            return 0;
        int len = (int)strlen(buffer);
        if (token.type == TT_STRING) {
            Lex_StripDoubleQuotes(token.text);
            if (len + (int)strlen(token.text) + 1 > CHAT_MESSAGE_MAX) {
                Precomp_Error(source, "chat message too long\n");
                return 0;
            }
            strcat(buffer, token.text);
        } else if (token.type == TT_NUMBER && (token.subtype & LEXNUM_INTEGER)) {
            char escape[32];
            Com_sprintf(escape, sizeof(escape), "%cv%lu%c", CHAT_ESCAPE, (unsigned long)token.intValue,
                        CHAT_ESCAPE);
            // A long variable number must not run past the buffer either.
            if (len > CHAT_MESSAGE_MAX - 7 || len + (int)strlen(escape) > CHAT_MESSAGE_MAX) {
                Precomp_Error(source, "chat message too long\n");
                return 0;
            }
            strcat(buffer, escape);
        } else if (token.type == TT_NAME) {
            if (len > CHAT_MESSAGE_MAX - 7 || len + (int)strlen(token.text) + 3 > CHAT_MESSAGE_MAX) {
                Precomp_Error(source, "chat message too long\n");
                return 0;
            }
            char *end = buffer + len;
            *end++ = CHAT_ESCAPE;
            *end++ = 'r';
            strcpy(end, token.text);
            end += strlen(token.text);
            *end++ = CHAT_ESCAPE;
            *end = 0;
        } else {
            Precomp_Error(source, "unknown message component %s\n", token.text);
            return 0;
        }
        if (Precomp_CheckString(source, ";"))
            return 1;
        if (!Precomp_ExpectString(source, ","))
            return 0;
    }
    return 0;
}

// ---------------------------------------------------------------- block building

// The two-pass loaders first add up sizes (block null) and then carve the
// records out of one block.
typedef struct {
    char *block;
    // Bytes handed out so far; after the first pass this is the size of the block to allocate.
    int used;
} chatBuilder_t;

static void *Builder_Take(chatBuilder_t *b, int size)
{
    // Rounds up to a multiple of 4, so 5 bytes take 8. The count grows even without a block, and
    // both passes must request the same sizes, or the second would run past the block.
    size = (size + 3) & ~3;
    void *p = b->block ? b->block + b->used : nullptr;
    b->used += size;
    return p;
}

static char *Builder_String(chatBuilder_t *b, const char *text)
{
    char *p = (char *)Builder_Take(b, (int)strlen(text) + 1);
    if (p)
        strcpy(p, text);
    return p;
}

// ---------------------------------------------------------------- synonyms

static int BotSynonyms_Parse(precompSource_t *source, chatBuilder_t *b, botSynonymList_t **out)
{
    scriptToken_t token;
    // context is the union of the open levels' bits, and stack remembers what each level brought
    // so that its closing brace can take it out: inside 1 { 2 { it is 3, and after the inner brace
    // closes it is 1 again.
    unsigned int context = 0;
    unsigned int stack[CHAT_MAX_CONTEXT_LEVELS];
    int levels = 0;
    botSynonymList_t *last = nullptr;
    *out = nullptr;

    while (Precomp_ReadToken(source, &token)) {
        if (token.type == TT_NUMBER && (token.subtype & LEXNUM_INTEGER)) {
            if (levels + 1 >= CHAT_MAX_CONTEXT_LEVELS) {
                Precomp_Error(source, "more than 32 context levels");
                return 0;
            }
            context |= token.intValue;
            stack[levels++] = token.intValue;
            if (!Precomp_ExpectString(source, "{"))
                return 0;
        } else if (token.type == TT_PUNCTUATION) {
            if (!strcmp(token.text, "}")) {
                if (levels <= 0) {
                    Precomp_Error(source, "too many }");
                    return 0;
                }
                context &= ~stack[--levels];
            } else if (!strcmp(token.text, "[")) {
                // In the measuring pass list and syn are null, but the syntax checks still run, so
                // a bad file is reported before a block is allocated for it.
                botSynonymList_t *list = (botSynonymList_t *)Builder_Take(b, sizeof(botSynonymList_t));
                if (list)
                    list->context = context;
                botSynonym_t *lastSyn = nullptr;
                int count = 0;
                for (;;) {
                    scriptToken_t text, weight;
                    if (!Precomp_ExpectString(source, "(") ||
                        !Precomp_ExpectType(source, TT_STRING, 0, &text))
                        return 0;
                    Lex_StripDoubleQuotes(text.text);
                    if (!text.text[0]) {
                        Precomp_Error(source, "empty string");
                        return 0;
                    }
                    if (!Precomp_ExpectString(source, ",") ||
                        !Precomp_ExpectType(source, TT_NUMBER, 0, &weight) ||
                        !Precomp_ExpectString(source, ")"))
                        return 0;
                    botSynonym_t *syn = (botSynonym_t *)Builder_Take(b, sizeof(botSynonym_t));
                    char *s = Builder_String(b, text.text);
                    if (syn) {
                        syn->text = s;
                        syn->weight = (float)weight.floatValue;
                        list->totalWeight += syn->weight;
                        if (lastSyn)
                            lastSyn->next = syn;
                        else
                            list->first = syn;
                        lastSyn = syn;
                    }
                    count++;
                    if (Precomp_CheckString(source, "]"))
                        break;
                    if (!Precomp_ExpectString(source, ","))
                        return 0;
                }
                // The first entry is the replacement for the others, and BotSynonymReplace steps
                // to the second without testing the first, so a finished list must not be shorter.
                if (count < 2) {
                    Precomp_Error(source, "synonym must have at least two entries\n");
                    return 0;
                }
                if (list) {
                    if (last)
                        last->next = list;
                    else
                        *out = list;
                    last = list;
                }
            } else {
                Precomp_Error(source, "unexpected %s", token.text);
                return 0;
            }
        }
    }
    if (levels > 0) {
        Precomp_Error(source, "missing }");
        return 0;
    }
    return 1;
}

// Both list files load in two passes over the same text: the first
// measures the block, the second fills it.
template <typename List>
static List *BotChat_LoadTwoPass(const char *fileName,
                                 int (*parse)(precompSource_t *, chatBuilder_t *, List **))
{
    chatBuilder_t b = { nullptr, 0 };
    List *lists = nullptr;
    for (int pass = 0; pass < 2; pass++) {
        // The file is opened anew for each pass, since the first pass has read it to the end.
        precompSource_t *source = BotConfig_Open(fileName);
        if (!source)
            return nullptr;
        if (pass == 1) {
            // A file without lists measures 0 bytes, and 4 are requested instead. The result is
            // then null although the load succeeded and the message below is printed, so null
            // alone does not prove a failure.
            b.block = (char *)BotMem_HunkAllocCleared(b.used > 0 ? b.used : 4);
            b.used = 0;
        }
        int ok = parse(source, &b, &lists);
        Precomp_Free(source);
        if (!ok)
            return nullptr;
    }
    botimport.Print(BOTPRINT_MESSAGE, "loaded %s\n", fileName);
    return lists;
}

botSynonymList_t *BotSynonymsLoad(const char *fileName)
{
    return BotChat_LoadTwoPass(fileName, BotSynonyms_Parse);
}

static int BotSynonym_Selected(const botSynonymList_t *list, int context)
{
    // One shared bit is enough: a list with context 6 is selected by 2 but not by 1, and context 0
    // selects nothing.
    return (list->context & (unsigned int)context) != 0;
}

void BotSynonymReplace(char *text, int context)
{
    if (!text)
        return;
    for (botSynonymList_t *list = botchat.synonyms; list; list = list->next) {
        if (!BotSynonym_Selected(list, context))
            continue;
        // Starts at the second entry because the first is the replacement. With the entries
        // "rocket launcher" and "rl", the text "get rl" becomes "get rocket launcher".
        for (botSynonym_t *syn = list->first->next; syn; syn = syn->next)
            BotTextReplaceWord(text, syn->text, list->first->text);
    }
}

void BotSynonymReplaceWeighted(char *text, int context)
{
    for (botSynonymList_t *list = botchat.synonyms; list; list = list->next) {
        if (!BotSynonym_Selected(list, context))
            continue;
        // With weights 1 and 3, a draw of 0.5 gives r = 2. The running sum is 1 after the first
        // entry and 4 after the second, so the second is chosen; a larger weight covers a wider
        // part of the range.
        float r = BotChat_Random() * list->totalWeight;
        if (r == 0)
            continue;
        float sum = 0;
        botSynonym_t *chosen = nullptr;
        for (botSynonym_t *syn = list->first; syn; syn = syn->next) {
            sum += syn->weight;
            if (r < sum) {
                chosen = syn;
                break;
            }
        }
        if (!chosen)
            continue;
        for (botSynonym_t *syn = list->first; syn; syn = syn->next) {
            if (syn != chosen)
                BotTextReplaceWord(text, syn->text, chosen->text);
        }
    }
}

void BotSynonymReplaceAtWords(char *text, int context)
{
    char *p = text;
    while (*p) {
        while (*p && (unsigned char)*p <= ' ')
            p++;
        if (!*p)
            break;
        int done = 0;
        // At each word the lists are tried in file order, and the first synonym that matches ends
        // the search, so one position is replaced at most once.
        for (botSynonymList_t *list = botchat.synonyms; list && !done; list = list->next) {
            if (!BotSynonym_Selected(list, context))
                continue;
            // The list's first entry already stands here. Without this test a synonym "rocket"
            // would be expanded again inside "rocket launcher".
            if (BotText_WordAt(p, list->first->text, 0))
                continue;
            for (botSynonym_t *syn = list->first->next; syn; syn = syn->next) {
                if (BotText_WordAt(p, syn->text, 0)) {
                    BotText_Splice(text, p, (int)strlen(syn->text), list->first->text);
                    done = 1;
                    break;
                }
            }
        }
        // p still stands at the start of the word just handled. This steps over one word, so the
        // further words of a longer replacement are examined in turn like any others.
        while ((unsigned char)*p > ' ')
            p++;
    }
}

// ---------------------------------------------------------------- random strings

static int BotRandom_Parse(precompSource_t *source, chatBuilder_t *b, botRandomList_t **out)
{
    scriptToken_t token;
    char message[BOT_MESSAGE_TEXT_BYTES];
    botRandomList_t *last = nullptr;
    *out = nullptr;
    while (Precomp_ReadToken(source, &token)) {
        if (token.type != TT_NAME) {
            Precomp_Error(source, "unknown random %s", token.text);
            return 0;
        }
        if (!Precomp_ExpectString(source, "=") || !Precomp_ExpectString(source, "{"))
            return 0;
        botRandomList_t *list = (botRandomList_t *)Builder_Take(b, sizeof(botRandomList_t));
        char *name = Builder_String(b, token.text);
        if (list) {
            list->name = name;
            if (last)
                last->next = list;
            else
                *out = list;
            last = list;
        }
        // A list may be empty: a closing brace right after the opening one leaves count at 0 and
        // first null.
        while (!Precomp_CheckString(source, "}")) {
            if (!BotChatMessageRead(source, message))
                return 0;
            botRandomString_t *s = (botRandomString_t *)Builder_Take(b, sizeof(botRandomString_t));
            char *text = Builder_String(b, message);
            if (s) {
                s->text = text;
                // Each string is put in front, so the list runs in reverse file order;
                // BotRandomString draws by position and does not depend on that order.
                s->next = list->first;
                list->first = s;
                list->count++;
            }
        }
    }
    return 1;
}

botRandomList_t *BotRandomStringsLoad(const char *fileName)
{
    return BotChat_LoadTwoPass(fileName, BotRandom_Parse);
}

const char *BotRandomString(const char *name)
{
    if (!name)
        return nullptr;
    for (botRandomList_t *list = botchat.randomStrings; list; list = list->next) {
        if (strcmp(list->name, name))
            continue;
        int n = (int)(BotChat_Random() * list->count);
        botRandomString_t *s = list->first;
        for (int i = 0; s && i < n; i++)
            s = s->next;
        if (s)
            return s->text;
    }
    return nullptr;
}

// ---------------------------------------------------------------- match templates

botMatchPiece_t *BotMatchPiecesRead(precompSource_t *source, const char *endToken)
{
    scriptToken_t token;
    // The pieces and their strings are separate hunk allocations, so an error return frees none of
    // them; what was read stays until the hunk is cleared.
    botMatchPiece_t *first = nullptr, *last = nullptr;
    int lastWasVariable = 0;
    for (;;) {
        if (!Precomp_ExpectAny(source, &token))
            return nullptr;
        botMatchPiece_t *piece;
        if (token.type == TT_NUMBER && (token.subtype & LEXNUM_INTEGER)) {
            if (token.intValue >= MAX_MATCH_VARIABLES) {
                Precomp_Error(source, "can't have more than %d match variables\n", MAX_MATCH_VARIABLES);
                return nullptr;
            }
            // BotMatchPieces ends a variable where the next fixed text is found, so with two
            // variables in a row nothing would tell where the first one stops.
            if (lastWasVariable) {
                Precomp_Error(source, "not allowed to have adjacent variables\n");
                return nullptr;
            }
            lastWasVariable = 1;
            piece = (botMatchPiece_t *)BotMem_HunkAllocCleared(sizeof(botMatchPiece_t));
            piece->kind = MATCHPIECE_VARIABLE;
            piece->variable = (int)token.intValue;
        } else if (token.type == TT_STRING) {
            piece = (botMatchPiece_t *)BotMem_HunkAllocCleared(sizeof(botMatchPiece_t));
            piece->kind = MATCHPIECE_STRINGS;
            botMatchString_t *lastString = nullptr;
            int emptyAlternative = 0;
            for (;;) {
                Lex_StripDoubleQuotes(token.text);
                int len = (int)strlen(token.text);
                botMatchString_t *s =
                    (botMatchString_t *)BotMem_HunkAllocCleared(sizeof(botMatchString_t) + len + 1);
                // The text lies directly behind the record in the same allocation, which is why
                // len + 1 was added to its size.
                s->text = (char *)(s + 1);
                memcpy(s->text, token.text, len + 1);
                if (!len)
                    emptyAlternative = 1;
                if (lastString)
                    lastString->next = s;
                else
                    piece->first = s;
                lastString = s;
                if (!Precomp_CheckString(source, "|"))
                    break;
                if (!Precomp_ExpectType(source, TT_STRING, 0, &token))
                    return nullptr;
            }
            // A piece that may be empty does not separate variables. In 0, "x"|"", 1 nothing need
            // stand between 0 and 1, so the flag stays set and the 1 is refused.
            if (!emptyAlternative)
                lastWasVariable = 0;
        } else {
            Precomp_Error(source, "invalid token %s\n", token.text);
            return nullptr;
        }
        if (last)
            last->next = piece;
        else
            first = piece;
        last = piece;
        if (Precomp_CheckString(source, endToken))
            break;
        if (!Precomp_ExpectString(source, ","))
            return nullptr;
    }
    return first;
}

static int BotMatch_ExpectInteger(precompSource_t *source, int *value)
{
    scriptToken_t token;
    if (!Precomp_ExpectType(source, TT_NUMBER, LEXNUM_INTEGER, &token))
        return 0;
    *value = (int)token.intValue;
    return 1;
}

botMatchTemplate_t *BotMatchTemplatesLoad(const char *fileName)
{
    precompSource_t *source = BotConfig_Open(fileName);
    if (!source)
        return nullptr;
    botMatchTemplate_t *first = nullptr, *last = nullptr;
    scriptToken_t token;
    while (Precomp_ReadToken(source, &token)) {
        if (token.type != TT_NUMBER || !(token.subtype & LEXNUM_INTEGER)) {
            Precomp_Error(source, "expected integer, found %s\n", token.text);
            goto fail;
        }
        {
            unsigned int context = token.intValue;
            if (!Precomp_ExpectString(source, "{"))
                goto fail;
            while (Precomp_ReadToken(source, &token)) {
                if (!strcmp(token.text, "}"))
                    break;
                // The token just read belongs to the template's first piece, so it is put back for
                // BotMatchPiecesRead.
                Precomp_UnreadLast(source);
                botMatchTemplate_t *t =
                    (botMatchTemplate_t *)BotMem_HunkAllocCleared(sizeof(botMatchTemplate_t));
                t->context = context;
                t->first = BotMatchPiecesRead(source, "=");
                if (!t->first)
                    goto fail;
                if (!Precomp_ExpectString(source, "(") || !BotMatch_ExpectInteger(source, &t->type) ||
                    !Precomp_ExpectString(source, ",") || !BotMatch_ExpectInteger(source, &t->subtype) ||
                    !Precomp_ExpectString(source, ")") || !Precomp_ExpectString(source, ";"))
                    goto fail;
                // A template is linked once it has been read in full, and at the tail:
                // BotMatchMessage takes the first match, so file order decides between templates
                // that would both match.
                if (last)
                    last->next = t;
                else
                    first = t;
                last = t;
            }
        }
    }
    Precomp_Free(source);
    botimport.Print(BOTPRINT_MESSAGE, "loaded %s\n", fileName);
    return first;
fail:
    // Templates already read are not returned, so an error late in the file leaves the caller with
    // none at all.
    Precomp_Free(source);
    return nullptr;
}

int BotMatchPieces(botMatchPiece_t *pieces, botMatch_t *match)
{
    char *p = match->text;
    // The variable whose end is not known yet, or -1. With the pieces 0 and " entered the game",
    // the text "Bob entered the game" opens variable 0 at offset 0, finds the string at 3 and sets
    // the length to 3; p then reaches the end and the result is 1.
    int pending = -1;
    for (botMatchPiece_t *piece = pieces; piece; piece = piece->next) {
        if (piece->kind == MATCHPIECE_VARIABLE) {
            match->variables[piece->variable].start = p;
            match->variables[piece->variable].length = 0;
            pending = piece->variable;
            continue;
        }
        int accepted = 0;
        for (botMatchString_t *s = piece->first; s; s = s->next) {
            // An empty alternative accepts without moving p or closing an open variable.
            // Alternatives listed after it are not tried, so it belongs last.
            if (!s->text[0]) {
                accepted = 1;
                break;
            }
            // Alternatives are tried in written order. After a variable the first one that occurs
            // is taken, even if a later one stands nearer to p.
            int i = BotTextFindSubstring(p, s->text, 0);
            if (i < 0)
                continue;
            if (pending >= 0) {
                match->variables[pending].length = (int)(p + i - match->variables[pending].start);
                pending = -1;
            } else if (i != 0) {
                // Without an open variable the string must stand exactly at p; a find further on
                // is refused and the next alternative gets its turn.
                continue;
            }
            p += i + strlen(s->text);
            accepted = 1;
            break;
        }
        if (!accepted)
            return 0;
    }
    if (pending >= 0) {
        // A variable at the end takes the rest of the text, which may be empty.
        match->variables[pending].length = (int)strlen(match->variables[pending].start);
        return 1;
    }
    // Text left over behind the last string means no match.
    return *p == 0;
}

int BotMatchMessage(const char *text, botMatch_t *match, int context)
{
    if (!match)
        return 0;
    // The variables will point into this copy, not into the caller's text.
    Ys_strncpyz(match->text, text ? text : "", CHAT_MESSAGE_MAX + 1);
    int len = (int)strlen(match->text);
    // Newlines at the end would keep a template that ends in fixed text from matching.
    while (len > 0 && match->text[len - 1] == '\n')
        match->text[--len] = 0;
    for (botMatchTemplate_t *t = botchat.matchTemplates; t; t = t->next) {
        if (!(t->context & (unsigned int)context))
            continue;
        // A failed template may have set some starts. They are cleared before the next attempt,
        // since BotMatchVariable takes a null start for an unset variable.
        for (int i = 0; i < MAX_MATCH_VARIABLES; i++)
            match->variables[i].start = nullptr;
        if (BotMatchPieces(t->first, match)) {
            match->type = t->type;
            match->subtype = t->subtype;
            return 1;
        }
    }
    return 0;
}

void BotMatchVariable(botMatch_t *match, int variable, char *buffer, int size)
{
    if (!buffer || size <= 0)
        return;
    buffer[0] = 0;
    if (variable < 0 || variable >= MAX_MATCH_VARIABLES) {
        botimport.Print(BOTPRINT_FATAL, "BotMatchVariable: variable out of range\n");
        return;
    }
    if (!match || !match->variables[variable].start)
        return;
    // The record comes back from the game: keep the copy inside its text.
    const char *start = match->variables[variable].start;
    const char *text = match->text;
    if (start < text || start >= text + BOT_MESSAGE_TEXT_BYTES)
        return;
    int length = match->variables[variable].length;
    // The length is cut first to the bytes left in the record's text and then to the caller's
    // buffer: with length 10 and size 4, at most three characters and the terminator are written.
    int room = (int)(text + BOT_MESSAGE_TEXT_BYTES - start);
    if (length < 0)
        length = 0;
    if (length > room)
        length = room;
    if (length > size - 1)
        length = size - 1;
    int i = 0;
    // The terminator also ends the copy, because the length may reach beyond the end of the
    // string.
    for (; i < length && start[i]; i++)
        buffer[i] = start[i];
    buffer[i] = 0;
}

// ---------------------------------------------------------------- log dumps

void BotDumpSynonymList(const botSynonymList_t *lists)
{
    if (!BotLog_File())
        return;
    for (const botSynonymList_t *l = lists; l; l = l->next) {
        BotLog_Write("%ld : [", (long)l->context);
        for (const botSynonym_t *s = l->first; s; s = s->next)
            BotLog_Write("(\"%s\", %1.2f)%s", s->text, s->weight, s->next ? ", " : "");
        BotLog_Write("]\n");
    }
}

void BotDumpRandomStringList(const botRandomList_t *lists)
{
    if (!BotLog_File())
        return;
    for (const botRandomList_t *l = lists; l; l = l->next) {
        BotLog_Write("%s = {", l->name);
        for (const botRandomString_t *s = l->first; s; s = s->next)
            BotLog_Write("\"%s\"%s", s->text, s->next ? ", " : "}\n");
        // A list without strings still closes its line.
        if (!l->first)
            BotLog_Write("}\n");
    }
}

void BotDumpMatchTemplates(const botMatchTemplate_t *templates)
{
    if (!BotLog_File())
        return;
    for (const botMatchTemplate_t *t = templates; t; t = t->next) {
        for (const botMatchPiece_t *p = t->first; p; p = p->next) {
            // Alternatives are joined by "|" and pieces by commas, as BotMatchPiecesRead expects
            // them in the file.
            if (p->kind == MATCHPIECE_STRINGS) {
                for (const botMatchString_t *s = p->first; s; s = s->next)
                    BotLog_Write("\"%s\"%s", s->text, s->next ? "|" : "");
            } else if (p->kind == MATCHPIECE_VARIABLE) {
                BotLog_Write("%d", p->variable);
            }
            if (p->next)
                BotLog_Write(", ");
        }
        BotLog_Write(" = (%d, %d);}\n", t->type, t->subtype);
    }
}
