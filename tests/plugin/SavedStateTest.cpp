/*
 * Tests the saved-state block of GruskProcessor: its byte layout, the attribute set and order, the
 * scene text format, and restoring into a fresh instance so that a second save gives identical
 * bytes. It also checks file loops reloading after restore, a deleted loop file falling back to a
 * synth loop, and foreign, thin or damaged blocks leaving a working instance. The fixture gives
 * each test a ScopedHome and a TempDir. save wraps getStateInformation, and xmlOf parses a block
 * back through juce's binary XML reader.
 */
#include "tests/plugin/PluginTestUtils.h"

#include <gtest/gtest.h>

using namespace gk::test;

namespace
{
struct SavedState : ::testing::Test
{
    ScopedHome home;
    TempDir dir{ "grusk-state" };
};

juce::MemoryBlock save (GruskProcessor& p)
{
    juce::MemoryBlock b;
    p.getStateInformation (b);
    return b;
}

std::unique_ptr<juce::XmlElement> xmlOf (const juce::MemoryBlock& b)
{
    // getXmlFromBinary returns null when the block is not in juce's XML-in-binary form.
    return juce::AudioProcessor::getXmlFromBinary (b.getData(), (int) b.getSize());
}
} // namespace

TEST_F (SavedState, FreshInstanceBlock)
{
    GruskProcessor p;
    const auto block = save (p);
    const auto* bytes = static_cast<const uint8_t*> (block.getData());
    // The layout is a 4-byte tag, a 4-byte little-endian length, the XML text, and one zero byte;
    // 9 is the 8 header bytes plus that terminator, so for example a 1000-byte block stores the
    // length 991.
    ASSERT_GT (block.getSize(), 9u);
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes), 0x21324356u);
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), (uint32_t) block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    // One line: the declaration, a blank, then the root.
    const juce::String text (juce::CharPointer_UTF8 ((const char*) bytes + 8), block.getSize() - 9);
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <GRUSK "));
    EXPECT_FALSE (text.containsChar ('\n'));

    const auto xml = xmlOf (block);
    ASSERT_NE (xml, nullptr);
    for (int i = 0; i < 4; ++i)
    {
        const juce::String n (i);
        // Fresh slots save a synth loop named by slot index, no folder, and use set to "1".
        EXPECT_EQ (xml->getStringAttribute ("loop" + n), "synth:" + n);
        EXPECT_EQ (xml->getStringAttribute ("folder" + n), "");
        EXPECT_EQ (xml->getStringAttribute ("use" + n), "1");
    }
    // bank0 matches the live pattern, while the other banks save the default Pattern text.
    EXPECT_EQ (xml->getStringAttribute ("bank0"), xml->getStringAttribute ("pattern"));
    EXPECT_EQ (xml->getStringAttribute ("bank1"), gk::Pattern().toString());
    EXPECT_EQ (xml->getStringAttribute ("bankSel"), "0");
    EXPECT_EQ (xml->getStringAttribute ("chainOn"), "0");
    EXPECT_EQ (xml->getStringAttribute ("chainBars"), "1");
    EXPECT_EQ (xml->getStringAttribute ("chain"), "");
    EXPECT_EQ (xml->getStringAttribute ("sceneA"), "");
    EXPECT_EQ (xml->getStringAttribute ("sceneB"), "");
    EXPECT_EQ (xml->getNumChildElements(), 51);

    // Attribute order as written.
    const char* const order[]{ "loop0",   "folder0", "use0",      "loop1",   "folder1", "use1",    "loop2",
                               "folder2", "use2",    "loop3",     "folder3", "use3",    "pattern", "bank0",
                               "bank1",   "bank2",   "bank3",     "bank4",   "bank5",   "bank6",   "bank7",
                               "bankSel", "chainOn", "chainBars", "chain",   "sceneA",  "sceneB" };
    int last = -1;
    for (const char* a : order)
    {
        // The leading space and the trailing =" ensure a whole-name match, so searching for chain
        // cannot hit chainOn or chainBars.
        const int at = text.indexOf (juce::String (" ") + a + "=\"");
        EXPECT_GT (at, last) << a;
        last = at;
    }

    EXPECT_EQ (save (p), block); // two writes in a row are identical
}

TEST_F (SavedState, SceneTextHasFourDecimals)
{
    GruskProcessor p;
    p.setParameterPlain ("filter", 0.0f);
    p.setParameterPlain ("gate", 0.5f);
    p.setParameterPlain ("kaos", 0.25f);
    p.storeScene (0);
    const auto xml = xmlOf (save (p));
    // Thirteen values, each printed with four decimals; the 0.5 and 0.25 set above land first and
    // last.
    EXPECT_EQ (xml->getStringAttribute ("sceneA"),
               "0.5000,0.0000,0.0000,0.0000,0.0000,0.0000,0.0000,0.0000,0.0000,0.0000,0.0000,0.0000,0.2500");
    // An unstored scene saves as an empty string.
    EXPECT_EQ (xml->getStringAttribute ("sceneB"), "");
}

TEST_F (SavedState, RestoreGivesTheSameInstance)
{
    GruskProcessor a;
    a.setParameterPlain ("lim", 0.42f);
    a.setParameterPlain ("seed", 77.0f);
    a.editLivePattern (false, [] (gk::Pattern& pat) { pat.lanes[3].lock = true; });
    a.copyBankTo (5);
    a.setChain ("abba");
    a.setChainBars (4);
    a.setChainOn (true);
    a.storeScene (1);
    a.setSlotUse (2, false);
    const auto first = save (a);

    GruskProcessor b;
    b.setStateInformation (first.getData(), (int) first.getSize());
    // Loops load in the background, so the state is compared only after every slot has finished.
    ASSERT_TRUE (waitForLoads (b));
    EXPECT_EQ (save (b), first);
    EXPECT_EQ (b.copyLivePattern().toString(), a.copyLivePattern().toString()); // the text form is what is kept
    // The chain is set as "abba" and comes back upper-case.
    EXPECT_EQ (b.getChain(), "ABBA");
    EXPECT_TRUE (b.scenes().isStored (1));
    EXPECT_FALSE (b.getSlot (2).use);
    EXPECT_NEAR (b.parameters.getRawParameterValue ("lim")->load(), 0.42f, 1e-6f);
}

TEST_F (SavedState, FileLoopsReloadAndKeepTheSavedBeat)
{
    const auto file = writeClickLoop (dir.child ("beat.wav"), 2.0);
    juce::MemoryBlock first;
    gk::Pattern beat;
    {
        GruskProcessor a;
        a.loadFile (1, file);
        ASSERT_TRUE (waitForLoads (a));
        a.buildBeat (false);
        beat = a.copyLivePattern();
        first = save (a);
    }
    GruskProcessor b;
    b.setStateInformation (first.getData(), (int) first.getSize());
    // While the file is still loading, the slot keeps the saved path, so the bytes already match.
    EXPECT_EQ (save (b), first); // still loading: the file's path is kept
    ASSERT_TRUE (waitForLoads (b));
    EXPECT_EQ (b.getSlot (1).loop->path, file.getFullPathName());
    EXPECT_EQ (b.getSlot (1).count, 1);
    // The loop arriving after restore must not rebuild or reshuffle the restored beat.
    EXPECT_EQ (b.copyLivePattern().toString(), beat.toString()); // the arriving loop does not reshuffle the beat
    EXPECT_EQ (save (b), first);
}

TEST_F (SavedState, MissingFileLeavesAWorkingSlot)
{
    const auto file = writeClickLoop (dir.child ("gone.wav"), 1.0);
    juce::MemoryBlock first;
    {
        GruskProcessor a;
        a.loadFile (0, file);
        ASSERT_TRUE (waitForLoads (a));
        first = save (a);
    }
    // With the file deleted, restoring falls back to the synth loop named after slot 0.
    file.deleteFile();
    GruskProcessor b;
    b.setStateInformation (first.getData(), (int) first.getSize());
    ASSERT_TRUE (waitForLoads (b));
    ASSERT_NE (b.getSlot (0).loop, nullptr);
    EXPECT_EQ (b.getSlot (0).loop->path, "synth:0");
}

TEST_F (SavedState, ForeignOrBrokenBlocksLeaveAWorkingInstance)
{
    GruskProcessor p;
    const auto reference = save (p);

    auto blockFor = [] (const juce::String& xmlText)
    {
        juce::MemoryBlock b;
        // Unparsable text produces an empty block, which counts as foreign input below.
        if (auto xml = juce::parseXML (xmlText))
            juce::AudioProcessor::copyXmlToBinary (*xml, b);
        return b;
    };

    // Not ours at all: nothing changes.
    for (const auto& b : { blockFor ("<OTHER a=\"1\"/>"), juce::MemoryBlock ("garbage", 7), juce::MemoryBlock() })
    {
        p.setStateInformation (b.getData(), (int) b.getSize());
        EXPECT_EQ (save (p), reference);
    }

    // Ours but thin: missing attributes keep what is there, a broken pattern parses into something valid.
    const auto thin =
        blockFor ("<GRUSK pattern=\"9999:x|;;;\" bankSel=\"42\" chain=\"zz\" chainBars=\"-3\""
                  " sceneA=\"1,nan,2\"><PARAM id=\"lim\" value=\"nan\"/><PARAM id=\"out\" value=\"99\"/></GRUSK>");
    // Expected results: bankSel 42 reads as 7 and chainBars -3 as 1, chain "zz" as empty, a broken
    // pattern as a 32-step lane 0, lim nan as a finite value, out 99 as 6, and scene A as stored
    // with nan read as 0.
    p.setStateInformation (thin.getData(), (int) thin.getSize());
    ASSERT_TRUE (waitForLoads (p));
    EXPECT_EQ (p.patterns().editedBank(), 7);
    EXPECT_EQ (p.patterns().chainBars(), 1);
    EXPECT_EQ (p.getChain(), "");
    EXPECT_EQ (p.copyLivePattern().lanes[0].length, 32);
    EXPECT_TRUE (std::isfinite (p.parameters.getRawParameterValue ("lim")->load()));
    EXPECT_FLOAT_EQ (p.parameters.getRawParameterValue ("out")->load(), 6.0f);
    EXPECT_TRUE (p.scenes().isStored (0));
    EXPECT_FLOAT_EQ (p.scenes().value (0, 0), 1.0f);
    EXPECT_FLOAT_EQ (p.scenes().value (0, 1), 0.0f);
    // The thin block has no loop keys, so every slot keeps its loop.
    for (int s = 0; s < 4; ++s)
        EXPECT_NE (p.getSlot (s).loop, nullptr); // no loop keys: the slots keep their loops

    // Damaged text: invalid UTF-8 is not ours; numbers too long for the parser read as missing.
    juce::MemoryBlock bad;
    // The block is built by hand with the same layout as a saved one, but its text contains 0xff
    // bytes, which are not valid UTF-8.
    bad.append ("VC2!", 4);
    const char text[] = "<GRUSK pattern=\"8:\xff\xff\xff\xff\xff\xff\xff\xff\"/>";
    // The length excludes the array's own terminator; the zero byte is appended separately, as in
    // a saved block.
    const auto len = (uint32_t) (sizeof (text) - 1);
    bad.append (&len, 4);
    bad.append (text, len);
    bad.append ("", 1);
    const auto beforeBad = save (p);
    p.setStateInformation (bad.getData(), (int) bad.getSize());
    // Invalid text rejects the whole block, so the state stays byte-identical.
    EXPECT_EQ (save (p), beforeBad);

    const auto huge =
        blockFor ("<GRUSK bankSel=\"99999999999999999999\" chainBars=\"1e999999999999\""
                  " loop0=\"synth:99999999999999999\"><PARAM id=\"lim\" value=\"1e99999999999\"/></GRUSK>");
    // Numbers too large to parse read as missing: bank 7 and chainBars 1 from the thin block
    // remain, slot 0 keeps a loop, and lim stays finite.
    p.setStateInformation (huge.getData(), (int) huge.getSize());
    EXPECT_EQ (p.patterns().editedBank(), 7);
    EXPECT_EQ (p.patterns().chainBars(), 1);
    EXPECT_NE (p.getSlot (0).loop, nullptr);
    EXPECT_TRUE (std::isfinite (p.parameters.getRawParameterValue ("lim")->load()));

    // It still plays.
    p.prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    midi.ensureSize (8192);
    p.processBlock (buffer, midi);
    // After all the damaged restores, a processed block must still hold only finite samples.
    EXPECT_TRUE (std::isfinite (buffer.getMagnitude (0, 256)));
}
