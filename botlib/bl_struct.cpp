// Records read from brace blocks of named fields, and written back in the
// same syntax, driven by static field tables.
#include <stdint.h>
#include <string.h>

#include "botlib/bl_lexer.h"
#include "botlib/bl_local.h"
#include "botlib/bl_precomp.h"
#include "botlib/bl_struct.h"

// Walks the table in order until the entry with a null name, so a table without that last entry
// would be read past its end. The match is exact and case-sensitive, and the first of two equal
// names wins.
const botFieldDef_t *BotStruct_FindField(const botFieldDef_t *fields, const char *name)
{
    for (const botFieldDef_t *f = fields; f->name; f++) {
        if (!strcmp(f->name, name))
            return f;
    }
    return nullptr;
}

// Reads an optional minus sign and a number token, then checks the value against the field's kind
// and bounds before storing it, so dest keeps its old value on failure. The caller must supply
// storage that fits the kind: one byte for a char, four for an int or a float.
int BotStruct_ReadNumber(precompSource_t *source, const botFieldDef_t *field, void *dest)
{
    scriptToken_t token;
    int negative = 0;
    int kind = field->type & FIELD_TYPEMASK;
    if (!Precomp_ExpectAny(source, &token))
        return 0;
    if (token.type == LEXTOK_PUNCTUATION) {
        // An unsigned field refuses a sign before its number is looked at, so even -0 fails here.
        if (field->type & FIELD_UNSIGNED) {
            Precomp_Error(source, "expected unsigned value, found %s", token.text);
            return 0;
        }
        if (strcmp(token.text, "-")) {
            Precomp_Error(source, "unexpected punctuation %s", token.text);
            return 0;
        }
        negative = 1;
        if (!Precomp_ExpectAny(source, &token))
            return 0;
    }
    if (token.type != LEXTOK_NUMBER) {
        Precomp_Error(source, "expected number, found %s", token.text);
        return 0;
    }
    // A float token suits a float field alone; for an int or char field it is an error rather than
    // being rounded.
    if (token.subtype & LEXNUM_FLOAT) {
        if (kind != FIELD_FLOAT) {
            Precomp_Error(source, "unexpected float");
            return 0;
        }
        double value = negative ? -token.floatValue : token.floatValue;
        if ((field->type & FIELD_BOUNDED) && (value < field->floatMin || value > field->floatMax)) {
            Precomp_Error(source, "float out of range [%f, %f]", field->floatMin, field->floatMax);
            return 0;
        }
        *(float *)dest = (float)value;
        return 1;
    }
    // Wide enough that no 32-bit text wraps into range.
    int64_t value = negative ? -(int64_t)token.intValue : (int64_t)token.intValue;
    // Whole numbers are accepted for float fields too. BotStruct_WriteFloat relies on this, since
    // it writes 2.0 as 2.
    if (kind == FIELD_FLOAT) {
        if ((field->type & FIELD_BOUNDED) && (value < field->floatMin || value > field->floatMax)) {
            Precomp_Error(source, "value %d out of range [%f, %f]", (int)value, field->floatMin,
                          field->floatMax);
            return 0;
        }
        *(float *)dest = (float)value;
        return 1;
    }
    // The limits start from the kind. An int field is held to a 16-bit range although it takes
    // four bytes in the record.
    int unsignedField = (field->type & FIELD_UNSIGNED) != 0;
    int low, high;
    if (kind == FIELD_CHAR) {
        low = unsignedField ? 0 : -128;
        high = unsignedField ? 255 : 127;
    } else {
        low = unsignedField ? 0 : -32768;
        high = unsignedField ? 65535 : 32767;
    }
    // Bounds can narrow the kind's range but not widen it: a signed char bounded to 0..200 ends up
    // with low 0 and high 127.
    if (field->type & FIELD_BOUNDED) {
        if (field->floatMin > low)
            low = (int)field->floatMin;
        if (field->floatMax < high)
            high = (int)field->floatMax;
    }
    // Both ends are included, so an unsigned char accepts 0 and 255 and refuses 256.
    if (value < low || value > high) {
        Precomp_Error(source, "value %d out of range [%d, %d]", (int)value, low, high);
        return 0;
    }
    if (kind == FIELD_CHAR)
        *(char *)dest = (char)value;
    else
        *(int32_t *)dest = (int32_t)value;
    return 1;
}

// Takes either a quoted character or a number, telling them apart by the first token.
int BotStruct_ReadChar(precompSource_t *source, const botFieldDef_t *field, void *dest)
{
    scriptToken_t token;
    if (!Precomp_ExpectAny(source, &token))
        return 0;
    if (token.type == LEXTOK_LITERAL) {
        Lex_StripSingleQuotes(token.text);
        *(char *)dest = token.text[0];
        return 1;
    }
    // The token goes back so that BotStruct_ReadNumber sees the value from its start, including a
    // leading minus sign.
    Precomp_UnreadSourceToken(source, &token);
    return BotStruct_ReadNumber(source, field, dest);
}

// dest must have room for FIELD_STRING_BYTES, because strncpy fills the unused part with zeros.
// Longer text is cut without an error.
int BotStruct_ReadString(precompSource_t *source, const botFieldDef_t *field, void *dest)
{
    scriptToken_t token;
    if (!Precomp_ExpectType(source, LEXTOK_STRING, 0, &token))
        return 0;
    // The quotes go first, so they don't use up any of the 79 bytes kept.
    Lex_StripDoubleQuotes(token.text);
    // With text of 79 bytes or more strncpy adds no terminator, which is why the last byte is set
    // separately.
    strncpy((char *)dest, token.text, FIELD_STRING_BYTES - 1);
    ((char *)dest)[FIELD_STRING_BYTES - 1] = 0;
    return 1;
}

// The distance between array elements, shared by reader and writer so that both step through a
// record alike. It must agree with the layout of the C structure the table describes.
static int BotStruct_ElementSize(const botFieldDef_t *field)
{
    switch (field->type & FIELD_TYPEMASK) {
    case FIELD_CHAR:
        return 1;
    case FIELD_INT:
    case FIELD_FLOAT:
        return 4;
    case FIELD_STRING:
        return FIELD_STRING_BYTES;
    case FIELD_STRUCT:
        return field->subStruct ? field->subStruct->size : 0;
    default:
        return 0;
    }
}

// Fields may come in any order, and a repeated one overwrites the earlier value. Fields the block
// leaves out are not touched, so the caller sets defaults in record beforehand. After a failure,
// record keeps whatever was already stored.
int BotStruct_Read(precompSource_t *source, const botStructDef_t *def, char *record)
{
    scriptToken_t token;
    if (!Precomp_ExpectString(source, "{"))
        return 0;
    for (;;) {
        if (!Precomp_ExpectAny(source, &token))
            return 0;
        if (!strcmp(token.text, "}"))
            return 1;
        const botFieldDef_t *field = BotStruct_FindField(def->fields, token.text);
        if (!field) {
            Precomp_Error(source, "unknown structure field %s", token.text);
            return 0;
        }
        int array = (field->type & FIELD_ARRAY) != 0;
        int count = 1;
        if (array) {
            if (!Precomp_ExpectString(source, "{"))
                return 0;
            count = field->maxArray;
        }
        // For a plain field p is the value itself; for an array it is the first element and moves
        // on by the element size.
        char *p = record + field->offset;
        while (count-- > 0) {
            // Accepts an empty array, and a comma before the closing brace while there is still
            // room. Elements not given keep their previous contents.
            if (array && Precomp_CheckString(source, "}"))
                break;
            switch (field->type & FIELD_TYPEMASK) {
            case FIELD_CHAR:
                if (!BotStruct_ReadChar(source, field, p))
                    return 0;
                break;
            case FIELD_INT:
            case FIELD_FLOAT:
                if (!BotStruct_ReadNumber(source, field, p))
                    return 0;
                break;
            case FIELD_STRING:
                if (!BotStruct_ReadString(source, field, p))
                    return 0;
                break;
            case FIELD_STRUCT:
                if (!field->subStruct) {
                    Precomp_Error(source, "BUG: no sub structure defined");
                    return 0;
                }
                BotStruct_Read(source, field->subStruct, p);
                break;
            default:
                break;
            }
            p += BotStruct_ElementSize(field);
            // After an element comes a closing brace or a comma. With maxArray 3, {1,2} stops at
            // the brace and leaves the third element as it was.
            if (array) {
                if (!Precomp_ExpectAny(source, &token))
                    return 0;
                if (!strcmp(token.text, "}"))
                    break;
                if (strcmp(token.text, ",")) {
                    Precomp_Error(source, "expected a comma, found %s", token.text);
                    return 0;
                }
            }
        }
    }
}

// ---------------------------------------------------------------- writing

int BotStruct_WriteIndent(FILE *fp, int count)
{
    // A count of zero or less writes nothing and succeeds, as at the outermost level.
    while (count-- > 0) {
        if (fprintf(fp, "\t") < 0)
            return 0;
    }
    return 1;
}

int BotStruct_WriteFloat(FILE *fp, float value)
{
    // The largest float takes 39 digits before the point and six after it, so 128 bytes are ample.
    char text[128];
    snprintf(text, sizeof(text), "%f", value);
    int len = (int)strlen(text);
    // Trailing zeros go, and the point with them when it is reached.
    while (len-- > 1) {
        // Working back from the end, 1.500000 stops at the 5 and gives 1.5, while 2.000000 reaches
        // the point and gives 2. Stopping at the point keeps the zeros of a number such as 100.
        if (text[len] != '0' && text[len] != '.')
            break;
        if (text[len] == '.') {
            text[len] = 0;
            break;
        }
        text[len] = 0;
    }
    return fprintf(fp, "%s", text) >= 0;
}

// Writes one value without a separator; BotStruct_WriteIndented adds the commas, braces and line
// ends around it.
static int BotStruct_WriteElement(FILE *fp, const botFieldDef_t *field, const char *p, int indent)
{
    switch (field->type & FIELD_TYPEMASK) {
    case FIELD_CHAR:
        // Unsigned chars are written as the reader takes them back.
        if (field->type & FIELD_UNSIGNED)
            return fprintf(fp, "%d", (int)*(const unsigned char *)p) >= 0;
        // The sign matters for reading back: byte 200 is written as -56 here, since a signed field
        // would refuse 200, just as an unsigned one would refuse -56.
        return fprintf(fp, "%d", (int)*(const signed char *)p) >= 0;
    case FIELD_INT: {
        int32_t v;
        // Copying the bytes out avoids needing p to be aligned for the type.
        memcpy(&v, p, sizeof(v));
        return fprintf(fp, "%d", (int)v) >= 0;
    }
    case FIELD_FLOAT: {
        float v;
        memcpy(&v, p, sizeof(v));
        return BotStruct_WriteFloat(fp, v);
    }
    case FIELD_STRING:
        // The precision stops the output at 79 bytes even if the stored text has no terminator.
        return fprintf(fp, "\"%.*s\"", FIELD_STRING_BYTES - 1, p) >= 0;
    case FIELD_STRUCT:
        return field->subStruct ? BotStruct_WriteIndented(fp, field->subStruct, p, indent) : 1;
    default:
        return 1;
    }
}

// Goes through the table in its own order and calls itself by way of BotStruct_WriteElement for
// nested records, one tab deeper. It stops at the first failed write, leaving a partial block in
// the file.
int BotStruct_WriteIndented(FILE *fp, const botStructDef_t *def, const char *record, int indent)
{
    if (!BotStruct_WriteIndent(fp, indent) || fprintf(fp, "{\r\n") < 0)
        return 0;
    for (const botFieldDef_t *field = def->fields; field->name; field++) {
        if (!BotStruct_WriteIndent(fp, indent + 1) || fprintf(fp, "%s\t", field->name) < 0)
            return 0;
        const char *p = record + field->offset;
        if (field->type & FIELD_ARRAY) {
            if (fprintf(fp, "{") < 0)
                return 0;
            for (int i = 0; i < field->maxArray; i++) {
                if (!BotStruct_WriteElement(fp, field, p, indent + 1))
                    return 0;
                p += BotStruct_ElementSize(field);
                // The last element is followed by the closing brace instead of a comma, so three
                // elements come out as {1,2,3}. All maxArray elements are written, including those
                // the reader left alone.
                if (fprintf(fp, i < field->maxArray - 1 ? "," : "}") < 0)
                    return 0;
            }
        } else if (!BotStruct_WriteElement(fp, field, p, indent + 1)) {
            return 0;
        }
        // A nested record has already ended its own line, so a blank line follows it.
        if (fprintf(fp, "\r\n") < 0)
            return 0;
    }
    if (!BotStruct_WriteIndent(fp, indent) || fprintf(fp, "}\r\n") < 0)
        return 0;
    return 1;
}

int BotStruct_Write(FILE *fp, const botStructDef_t *def, const char *record)
{
    return BotStruct_WriteIndented(fp, def, record, 0);
}

// ---------------------------------------------------------------- configuration files

precompSource_t *BotConfig_Open(const char *path)
{
    precompSource_t *source = Precomp_LoadFile(path);
    if (!source)
        botimport.Print(BOTPRINT_ERROR, "counldn't load %s\n", path);
    return source;
}

// The reader must consume the rest of its definition, because the next token read here is taken as
// the start of another one. A source with no tokens counts as success.
int BotConfig_ReadDefinitions(precompSource_t *source, botDefinitionReader_t reader, void *context)
{
    scriptToken_t token;
    int ok = 1;
    while (ok && Precomp_ReadToken(source, &token))
        ok = reader(source, &token, context);
    // This also runs after a reader failure, so the caller must not use or free source afterwards.
    Precomp_Free(source);
    return ok;
}

int BotConfig_Capacity(const char *name, const char *defaultText, int max, int fallback)
{
    int capacity = (int)BotLibVar_RequireNumber(name, defaultText);
    // Zero and max are both accepted.
    if (capacity < 0 || capacity > max) {
        // Printed before capacity is replaced, so the message shows the rejected value.
        botimport.Print(BOTPRINT_ERROR, "%s = %d\n", name, capacity);
        capacity = fallback;
        char text[16];
        Com_sprintf(text, sizeof(text), "%d", fallback);
        // Storing the fallback in the variable keeps it in step with the capacity answered here.
        // The fallback itself is not checked against max.
        BotLibVar_Assign(name, text);
    }
    return capacity;
}
