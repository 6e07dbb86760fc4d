// Fuzzy weights: named switch trees over inventory entries read from weight
// files, evaluated to one desirability number, and mutated or interbred
// between generations of bots.
#include <string.h>

#include "botlib/bl_lexer.h"
#include "botlib/bl_local.h"
#include "botlib/bl_precomp.h"
#include "botlib/bl_struct.h"
#include "botlib/bl_weight.h"

// Deeper nesting than any sensible weight file; it keeps a hostile file
// from exhausting the stack of the recursive reader.
#define WEIGHT_MAX_NESTING 64

// Reads weight files into one tree of cases per weight, and turns such a tree plus an inventory
// into a single number. BotWeights_Load drives the reader, in which BotWeights_ReadSwitch and
// BotWeights_ReadCaseBody call each other for nested switches, and a failure at any level travels
// up until the whole file is given up. A caller gets a weight number from BotWeights_Find and
// hands it to the evaluation, which descends to one case. Configurations in this table are handed
// out by pointer, so an evolve or interbreed into one changes it for each of its users, and
// BotWeights_Shutdown leaves those pointers dead.
static botWeightConfig_t *weightFileList[MAX_WEIGHT_FILES];

// ---------------------------------------------------------------- freeing

static void BotWeights_FreeCases(botWeightCase_t *c)
{
    // Siblings are walked in a loop and only nested switches recurse, so the stack use follows the
    // nesting depth and not the number of cases.
    while (c) {
        // The link has to be read before the node that holds it is freed.
        botWeightCase_t *next = c->next;
        BotWeights_FreeCases(c->child);
        BotMem_Free(c);
        c = next;
    }
}

// Also takes a half-read configuration: numWeights includes the weight that failed, and fields it
// never reached are still zero from the cleared allocation.
static void BotWeights_FreeConfig(botWeightConfig_t *config)
{
    for (int i = 0; i < config->numWeights; i++) {
        BotWeights_FreeCases(config->weights[i].firstCase);
        BotMem_Free(config->weights[i].name);
    }
    BotMem_Free(config);
}

// Asks for the variable on each call, so loading and freeing follow its present value and not the
// one at startup.
static int BotWeights_ReloadSet(void)
{
    return BotLibVar_Number("bot_reloadcharacters") != 0;
}

// A cached configuration may be shared by every user of its file, so only
// the private copies made while reloading are freed here; the cached ones
// go at shutdown.
void BotWeights_Free(botWeightConfig_t *config)
{
    if (!config || !BotWeights_ReloadSet())
        return;
    // A configuration cached before the variable was switched on is still in the table and may
    // have other users, so membership in the table decides, not the variable alone.
    for (int i = 0; i < MAX_WEIGHT_FILES; i++) {
        if (weightFileList[i] == config)
            return;
    }
    BotWeights_FreeConfig(config);
}

// Ignores bot_reloadcharacters, unlike BotWeights_Free. Each slot is cleared after its
// configuration is freed, so a later load finds it empty and reads the file again.
void BotWeights_Shutdown(void)
{
    for (int i = 0; i < MAX_WEIGHT_FILES; i++) {
        if (weightFileList[i]) {
            BotWeights_FreeConfig(weightFileList[i]);
            weightFileList[i] = nullptr;
        }
    }
}

// ---------------------------------------------------------------- reading

static botWeightCase_t *BotWeights_ReadSwitch(precompSource_t *source, int depth);

// A number, or "-" and a number, which counts as 0.
static int BotWeights_ReadValue(precompSource_t *source, float *value)
{
    scriptToken_t token;
    if (!Precomp_ExpectAny(source, &token))
        return 0;
    // The minus sign arrives as a token of its own, so "-5" is read as "-" and then 5. The number
    // must still be consumed, or the caller would find it where it expects "," or ";".
    if (!strcmp(token.text, "-")) {
        Precomp_Warning(source, "negative value set to zero\n");
        if (!Precomp_ExpectType(source, LEXTOK_NUMBER, 0, &token))
            return 0;
        *value = 0;
        return 1;
    }
    if (token.type != LEXTOK_NUMBER) {
        Precomp_Error(source, "invalid return value %s\n", token.text);
        return 0;
    }
    *value = (float)token.floatValue;
    return 1;
}

// Reads what follows the word "return", through the semicolon. "balance(20, 10, 30)" gives weight
// 20 with bounds 10 and 30, in that order; the order of the three values is not checked.
static int BotWeights_ReadReturn(precompSource_t *source, botWeightCase_t *c)
{
    if (Precomp_CheckString(source, "balance")) {
        c->type = WT_BALANCE;
        if (!Precomp_ExpectString(source, "("))
            return 0;
        if (!BotWeights_ReadValue(source, &c->weight))
            return 0;
        if (!Precomp_ExpectString(source, ","))
            return 0;
        if (!BotWeights_ReadValue(source, &c->minWeight))
            return 0;
        if (!Precomp_ExpectString(source, ","))
            return 0;
        if (!BotWeights_ReadValue(source, &c->maxWeight))
            return 0;
        if (!Precomp_ExpectString(source, ")"))
            return 0;
    } else {
        c->type = 0;
        if (!BotWeights_ReadValue(source, &c->weight))
            return 0;
        // Equal bounds make the undecided evaluation return exactly the weight, since its random
        // share is multiplied by a range of 0.
        c->minWeight = c->maxWeight = c->weight;
    }
    return Precomp_ExpectString(source, ";");
}

// The cleared memory matters: null child and next pointers end the walks over a fresh case, and
// its weights start at 0.
static botWeightCase_t *BotWeights_NewCase(int index, int value)
{
    botWeightCase_t *c = (botWeightCase_t *)BotMem_AllocCleared(sizeof(botWeightCase_t));
    c->index = index;
    c->value = value;
    return c;
}

// The body of one case: return or a nested switch, optionally in braces.
static int BotWeights_ReadCaseBody(precompSource_t *source, botWeightCase_t *c, int depth)
{
    scriptToken_t token;
    // Remembers whether a brace was opened, because the closing one is demanded only in that case.
    int braced = Precomp_CheckString(source, "{");
    if (!Precomp_ExpectAny(source, &token))
        return 0;
    if (!strcmp(token.text, "return")) {
        if (!BotWeights_ReadReturn(source, c))
            return 0;
    } else if (!strcmp(token.text, "switch")) {
        // The nested switch hangs below this case, whose own weight fields stay 0. On failure the
        // nested reader has already freed its own cases and child stays null, so nothing is freed
        // twice.
        c->child = BotWeights_ReadSwitch(source, depth + 1);
        if (!c->child)
            return 0;
    } else {
        Precomp_Error(source, "invalid name %s\n", token.text);
        return 0;
    }
    return !braced || Precomp_ExpectString(source, "}");
}

// Reads from the opening parenthesis to the closing brace and returns the head of the case list,
// which the caller then owns. The switch has no node of its own: each of its cases carries the
// tested index instead. Null means failure and nothing else, as even an empty switch yields one
// case.
static botWeightCase_t *BotWeights_ReadSwitch(precompSource_t *source, int depth)
{
    scriptToken_t token;
    // A weight's outer switch has depth 0, so depth 64 is still read and 65 is refused.
    if (depth > WEIGHT_MAX_NESTING) {
        Precomp_Error(source, "switches nested deeper than %d", WEIGHT_MAX_NESTING);
        return nullptr;
    }
    if (!Precomp_ExpectString(source, "("))
        return nullptr;
    if (!Precomp_ExpectType(source, LEXTOK_NUMBER, LEXNUM_INTEGER, &token))
        return nullptr;
    // This check is what lets the evaluation index the inventory without a test of its own.
    if (token.intValue >= BOTWEIGHT_MAX_INVENTORY) {
        Precomp_Error(source, "inventory index %u out of range [0, %d]", token.intValue,
                      BOTWEIGHT_MAX_INVENTORY - 1);
        return nullptr;
    }
    int index = (int)token.intValue;
    if (!Precomp_ExpectString(source, ")") || !Precomp_ExpectString(source, "{"))
        return nullptr;

    botWeightCase_t *first = nullptr, *last = nullptr;
    int hasDefault = 0;
    // Cases are linked in file order and not sorted. The evaluation takes the first bound above
    // the entry, so bounds must ascend in the file and a default belongs last: its bound of 999999
    // would hide the cases written after it.
    for (;;) {
        if (!Precomp_ExpectAny(source, &token))
            goto fail;
        if (!strcmp(token.text, "}"))
            break;
        int value;
        if (!strcmp(token.text, "case")) {
            if (!Precomp_ExpectType(source, LEXTOK_NUMBER, LEXNUM_INTEGER, &token))
                goto fail;
            value = (int)token.intValue;
        } else if (!strcmp(token.text, "default")) {
            if (hasDefault) {
                Precomp_Error(source, "switch already has a default\n");
                goto fail;
            }
            hasDefault = 1;
            value = WEIGHT_DEFAULT_VALUE;
        } else {
            Precomp_Error(source, "invalid name %s\n", token.text);
            goto fail;
        }
        botWeightCase_t *c = BotWeights_NewCase(index, value);
        // The case joins the list before its body is read, so that the failure path frees it
        // together with the earlier ones.
        if (last)
            last->next = c;
        else
            first = c;
        last = c;
        if (!Precomp_ExpectString(source, ":") || !BotWeights_ReadCaseBody(source, c, depth))
            goto fail;
    }
    // A missing default is supplied with weight 0. With the single case 10, an entry of 12
    // therefore evaluates to 0 and not to the weight of case 10.
    if (!hasDefault) {
        Precomp_Warning(source, "switch without default\n");
        botWeightCase_t *c = BotWeights_NewCase(index, WEIGHT_DEFAULT_VALUE);
        if (last)
            last->next = c;
        else
            first = c;
    }
    return first;

fail:
    // Frees the cases of this switch and the complete switches nested below them; a null list is
    // fine here.
    BotWeights_FreeCases(first);
    return nullptr;
}

// Fills a zeroed slot with a name and a case tree. It frees nothing on failure, since the slot is
// already counted and BotWeights_Load releases the whole configuration.
static int BotWeights_ReadWeight(precompSource_t *source, botWeight_t *weight)
{
    scriptToken_t token;
    if (!Precomp_ExpectType(source, LEXTOK_STRING, 0, &token))
        return 0;
    Lex_StripDoubleQuotes(token.text);
    int length = (int)strlen(token.text);
    // One byte more than the length, so that the copy below includes the terminator.
    weight->name = (char *)BotMem_Alloc(length + 1);
    memcpy(weight->name, token.text, length + 1);

    int braced = Precomp_CheckString(source, "{");
    if (!Precomp_ExpectAny(source, &token))
        return 0;
    if (!strcmp(token.text, "switch")) {
        weight->firstCase = BotWeights_ReadSwitch(source, 0);
        if (!weight->firstCase)
            return 0;
    } else if (!strcmp(token.text, "return")) {
        // A weight without a switch becomes a single case on entry 0 with the default bound. Any
        // value of that entry below 999999 selects it, and a larger one ends on it as the last
        // case, so the weight is constant.
        weight->firstCase = BotWeights_NewCase(0, WEIGHT_DEFAULT_VALUE);
        if (!BotWeights_ReadReturn(source, weight->firstCase))
            return 0;
    } else {
        Precomp_Error(source, "invalid name %s\n", token.text);
        return 0;
    }
    return !braced || Precomp_ExpectString(source, "}");
}

botWeightConfig_t *BotWeights_Load(const char *fileName)
{
    if (!fileName)
        return nullptr;
    // Read once, so that the search for a slot and the final store agree on the mode. While
    // reloading, the table is neither searched nor filled, and each call builds a separate copy
    // that the caller should hand to BotWeights_Free.
    int reload = BotWeights_ReloadSet();
    int slot = -1;
    if (!reload) {
        for (int i = 0; i < MAX_WEIGHT_FILES; i++) {
            if (weightFileList[i] && !strcmp(weightFileList[i]->fileName, fileName))
                return weightFileList[i];
        }
        for (int i = 0; i < MAX_WEIGHT_FILES && slot < 0; i++) {
            if (!weightFileList[i])
                slot = i;
        }
        // Checked before the file is opened, so a full table costs no parsing. Files already
        // cached are still found above.
        if (slot < 0) {
            botimport.Print(BOTPRINT_ERROR, "weightFileList was full trying to load %s\n", fileName);
            return nullptr;
        }
    }
    precompSource_t *source = BotConfig_Open(fileName);
    if (!source)
        return nullptr;
    botWeightConfig_t *config = (botWeightConfig_t *)BotMem_AllocCleared(sizeof(*config));
    Ys_strncpyz(config->fileName, fileName, sizeof(config->fileName));

    scriptToken_t token;
    while (Precomp_ReadToken(source, &token)) {
        if (strcmp(token.text, "weight")) {
            Precomp_Error(source, "invalid name %s\n", token.text);
            goto fail;
        }
        // Not a failure: the first 128 weights are kept, the rest of the file is left unread and
        // the configuration is returned as loaded.
        if (config->numWeights >= MAX_WEIGHTS) {
            Precomp_Warning(source, "too many fuzzy weights\n");
            break;
        }
        // Counted before reading so that a failed weight is freed with the rest.
        botWeight_t *weight = &config->weights[config->numWeights++];
        if (!BotWeights_ReadWeight(source, weight))
            goto fail;
    }
    Precomp_Free(source);
    botimport.Print(BOTPRINT_MESSAGE, "loaded %s\n", fileName);
    // Stored only after the whole file was read, so the table never holds a partial configuration.
    if (!reload)
        weightFileList[slot] = config;
    return config;

fail:
    Precomp_Free(source);
    BotWeights_FreeConfig(config);
    return nullptr;
}

// A linear search by exact, case-sensitive name; of two weights with the same name the first in
// the file is found.
int BotWeights_Find(const botWeightConfig_t *config, const char *name)
{
    if (!config || !name)
        return -1;
    for (int i = 0; i < config->numWeights; i++) {
        if (config->weights[i].name && !strcmp(config->weights[i].name, name))
            return i;
    }
    return -1;
}

// ---------------------------------------------------------------- evaluation

// Cases are ascending upper bounds: the first whose value exceeds the
// inventory entry applies; past them all the last case's weight holds.
static float BotWeights_EvaluateCases(const int *inventory, const botWeightCase_t *c, int undecided)
{
    for (; c; c = c->next) {
        // The bound itself is excluded. With cases 10, 50 and default, an entry of 9 takes the
        // first case, while 10 and 30 take the second and 50 takes the default.
        if (inventory[c->index] < c->value) {
            if (c->child)
                return BotWeights_EvaluateCases(inventory, c->child, undecided);
            // The draw scales the distance between the bounds: with bounds 10 and 30, a draw of
            // 0.25 gives 10 + 0.25 x 20 = 15.
            if (undecided)
                return c->minWeight + BotLib_Random() * (c->maxWeight - c->minWeight);
            return c->weight;
        }
        if (!c->next)
            return c->weight;
    }
    return 0;
}

static const botWeightCase_t *BotWeights_FirstCase(const int *inventory, const botWeightConfig_t *config,
                                                   int weightNum)
{
    // A weight number of -1, as BotWeights_Find returns for an unknown name, ends here, and both
    // evaluations turn the null into 0.
    if (!inventory || !config || weightNum < 0 || weightNum >= config->numWeights)
        return nullptr;
    return config->weights[weightNum].firstCase;
}

float BotWeights_Evaluate(const int *inventory, const botWeightConfig_t *config, int weightNum)
{
    const botWeightCase_t *c = BotWeights_FirstCase(inventory, config, weightNum);
    return c ? BotWeights_EvaluateCases(inventory, c, 0) : 0;
}

float BotWeights_EvaluateUndecided(const int *inventory, const botWeightConfig_t *config, int weightNum)
{
    const botWeightCase_t *c = BotWeights_FirstCase(inventory, config, weightNum);
    return c ? BotWeights_EvaluateCases(inventory, c, 1) : 0;
}

// ---------------------------------------------------------------- evolution

static void BotWeights_EvolveCases(botWeightCase_t *c)
{
    for (; c; c = c->next) {
        // A case with a nested switch has no weight of its own to move, so only the cases below it
        // change.
        if (c->child) {
            BotWeights_EvolveCases(c->child);
            continue;
        }
        if (c->type != WT_BALANCE)
            continue;
        // The step is in proportion to the range. With bounds 10 and 30, a signed draw of 0.5
        // moves the weight by 5 in the common branch and by 10 in the rare one. Equal bounds give
        // a step of 0.
        float range = c->maxWeight - c->minWeight;
        if (BotLib_Random() < 0.01f)
            c->weight += BotLib_CRandom() * range;
        else
            c->weight += BotLib_CRandom() * range * 0.5f;
        // Widening lasts: a weight of 28 moved by 5 raises an upper bound of 30 to 33, so the next
        // step is taken from a range of 23.
        if (c->weight < c->minWeight)
            c->minWeight = c->weight;
        else if (c->weight > c->maxWeight)
            c->maxWeight = c->weight;
    }
}

void BotWeights_Evolve(botWeightConfig_t *config)
{
    if (!config)
        return;
    for (int i = 0; i < config->numWeights; i++)
        BotWeights_EvolveCases(config->weights[i].firstCase);
}

// Walks three trees in step, with c1 leading: a difference in shape is noticed only where c1 has a
// child, a balance or a further case. Plain cases of out keep their weight. Returns 0 at the first
// mismatch, with the cases before it already written.
static int BotWeights_InterbreedCases(const botWeightCase_t *c1, const botWeightCase_t *c2,
                                      botWeightCase_t *out)
{
    for (; c1; c1 = c1->next, c2 = c2->next, out = out->next) {
        if (c1->child) {
            if (!c2->child || !out->child) {
                botimport.Print(BOTPRINT_ERROR, "cannot interbreed weight configs, unequal child\n");
                return 0;
            }
            if (!BotWeights_InterbreedCases(c1->child, c2->child, out->child))
                return 0;
        } else if (c1->type == WT_BALANCE) {
            if (c2->type != WT_BALANCE || out->type != WT_BALANCE) {
                botimport.Print(BOTPRINT_ERROR, "cannot interbreed weight configs, unequal balance\n");
                return 0;
            }
            out->weight = (c1->weight + c2->weight) / 2;
            // The bounds of out are its own and need not hold the mean. Weights 10 and 30 give 20,
            // and an upper bound of 15 in out is then raised to 20.
            if (out->weight > out->maxWeight)
                out->maxWeight = out->weight;
            if (out->weight < out->minWeight)
                out->minWeight = out->weight;
        }
        // Must come before the loop advances, because the loop tests c1 alone and would otherwise
        // follow a null c2 or out.
        if (c1->next && (!c2->next || !out->next)) {
            botimport.Print(BOTPRINT_ERROR, "cannot interbreed weight configs, unequal next\n");
            return 0;
        }
    }
    return 1;
}

void BotWeights_Interbreed(const botWeightConfig_t *config1, const botWeightConfig_t *config2,
                           botWeightConfig_t *out)
{
    if (!config1 || !config2 || !out)
        return;
    if (config1->numWeights != config2->numWeights || config1->numWeights != out->numWeights) {
        botimport.Print(BOTPRINT_ERROR, "cannot interbreed weight configs, unequal numweights\n");
        return;
    }
    for (int i = 0; i < config1->numWeights; i++) {
        const botWeightCase_t *c1 = config1->weights[i].firstCase;
        const botWeightCase_t *c2 = config2->weights[i].firstCase;
        botWeightCase_t *o = out->weights[i].firstCase;
        if (!c1 || !c2 || !o)
            continue;
        // The result is not used, so a mismatch in one weight does not stop the following weights
        // from being bred.
        BotWeights_InterbreedCases(c1, c2, o);
    }
}

// ---------------------------------------------------------------- scaling (nothing calls these)

static void BotWeights_ScaleCases(botWeightCase_t *c, float scale)
{
    for (; c; c = c->next) {
        if (c->child) {
            BotWeights_ScaleCases(c->child, scale);
            continue;
        }
        if (c->type != WT_BALANCE)
            continue;
        c->weight = (c->minWeight + c->maxWeight) * scale;
        if (c->weight < c->minWeight)
            c->weight = c->minWeight;
        else if (c->weight > c->maxWeight)
            c->weight = c->maxWeight;
    }
}

void BotWeights_Scale(botWeightConfig_t *config, const char *name, float scale)
{
    if (scale < 0)
        scale = 0;
    else if (scale > 1)
        scale = 1;
    int i = BotWeights_Find(config, name);
    if (i >= 0)
        BotWeights_ScaleCases(config->weights[i].firstCase, scale);
}

static void BotWeights_ScaleRangeCases(botWeightCase_t *c, float scale)
{
    for (; c; c = c->next) {
        if (c->type == WT_BALANCE) {
            // Both bounds move towards or away from the middle: 10 and 30 with scale 0.5 become 15
            // and 25, and scale 0 puts both at 20. The case's weight is not adjusted.
            float mid = (c->minWeight + c->maxWeight) * 0.5f;
            c->maxWeight = mid + (c->maxWeight - mid) * scale;
            c->minWeight = mid + (c->minWeight - mid) * scale;
            if (c->maxWeight < c->minWeight)
                c->maxWeight = c->minWeight;
        }
        if (c->child)
            BotWeights_ScaleRangeCases(c->child, scale);
    }
}

void BotWeights_ScaleBalanceRange(botWeightConfig_t *config, float scale)
{
    if (!config)
        return;
    if (scale < 0)
        scale = 0;
    else if (scale > 100)
        scale = 100;
    for (int i = 0; i < config->numWeights; i++)
        BotWeights_ScaleRangeCases(config->weights[i].firstCase, scale);
}
