// A pipeline's amino-acid calls into one lab's table per group of loci: the
// codes of each sample, the names of the loci, the calls refused with their
// lines, and the tables refused whole.
#include "import/amino_acid_calls.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qdl {
namespace {

using Fields = std::vector<std::string>;

const CallColumns kColumns{"sample_name", std::string("site"), std::string("moi")};

// Two groups: dhfr 51 and 59, and crt 76 alone.
std::vector<LociGroup> two_groups() {
  return read_loci_groups(parse_lab_table(
      "group_id\tgene_id\taa_position\ndhfr\tdhfr\t51\ndhfr\tdhfr\t59\ncrt\tcrt\t76\n"));
}

TEST(AminoAcidCalls, EachSampleGetsTheCodeOfTheFormsItCarries) {
  const LabTable calls = parse_lab_table(
      "sample_name,site,moi,gene_id,aa_position,ref_aa,aa\n"
      "S1,North,1,dhfr,51,N,N\n"  // line 2: wildtype only
      "S1,North,1,dhfr,59,C,R\n"  // mutant only
      "S2,North,,dhfr,51,N,I\n"   // line 4: both forms: mixed
      "S2,North,3,dhfr,51,N,n\n"  // the MOI on a later line, a call in lower case
      "S2,North,,dhfr,59,C,NA\n"  // not typed
      "S3,South,2,crt,76,K,T\n"   // line 7: only in the other group
      "S1,North,1,crt,76,K,K\n"
      "S3,South,2,dhfr,59,C,C\n"    // no call at dhfr 51: blank
      "S9,South,1,mdr1,86,N,Y\n");  // a locus of no group: not read
  const std::vector<GroupTable> tables = group_tables(calls, kColumns, two_groups());
  ASSERT_EQ(tables.size(), 2u);

  const GroupTable& dhfr = tables[0];
  EXPECT_EQ(dhfr.group.name, "dhfr");
  EXPECT_EQ(dhfr.markers, (Fields{"dhfr:N51I", "dhfr:C59R"}));
  EXPECT_EQ(dhfr.table.header, (Fields{"sample_name", "site", "dhfr:N51I", "dhfr:C59R", "moi"}));
  ASSERT_EQ(dhfr.table.rows.size(), 3u);
  EXPECT_EQ(dhfr.table.rows[0].fields, (Fields{"S1", "North", "0", "2", "1"}));
  EXPECT_EQ(dhfr.table.rows[0].line, 2);
  EXPECT_EQ(dhfr.table.rows[1].fields, (Fields{"S2", "North", "1", "", "3"}));
  EXPECT_EQ(dhfr.table.rows[1].line, 4);
  EXPECT_EQ(dhfr.table.rows[2].fields, (Fields{"S3", "South", "", "0", "2"}));
  EXPECT_TRUE(dhfr.refused.empty());

  // No sample carries a mutant at crt 76 but S3: its name has the T.
  const GroupTable& crt = tables[1];
  EXPECT_EQ(crt.markers, (Fields{"crt:K76T"}));
  ASSERT_EQ(crt.table.rows.size(), 2u);
  EXPECT_EQ(crt.table.rows[0].fields, (Fields{"S3", "South", "2", "2"}));
  EXPECT_EQ(crt.table.rows[0].line, 7);
  EXPECT_EQ(crt.table.rows[1].fields, (Fields{"S1", "North", "0", "1"}));

  // Without groups, every locus the table holds is one group, and a locus
  // where no sample carries a mutant is named without one.
  const LabTable wildtype = parse_lab_table(
      "sample_name,gene_id,aa_position,ref_aa,aa\nS1,k13,580,C,C\nS2,k13,580,C,C\n");
  const auto one = group_tables(wildtype, CallColumns{"sample_name", {}, {}}, std::nullopt);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].markers, (Fields{"k13:C580"}));
  EXPECT_EQ(one[0].table.rows.size(), 2u);
}

TEST(AminoAcidCalls, FaultyCallsAreRefusedWithTheirLineAndTheSampleIsLeftOut) {
  struct Case {
    const char* what;
    std::string row;  // S2's faulty line, line 4 of the table
    const char* column;
    const char* reason;
    Fields kept{"S1", "S3"};
  };
  const std::vector<Case> cases{
      {"a third amino acid", "S2,North,1,dhfr,51,N,T", "dhfr:51",
       "a third amino acid 'T' at dhfr:51 (wildtype N, mutant I from line 2)"},
      {"another ref_aa", "S2,North,1,dhfr,51,S,N", "dhfr:51", "ref_aa 'S' where line 2 gives 'N'"},
      {"a call that is no amino acid", "S2,North,1,dhfr,51,N,Z", "dhfr:51",
       "call 'Z' is not an amino acid"},
      {"two letters", "S2,North,1,dhfr,51,N,NI", "dhfr:51", "call 'NI' is not an amino acid"},
      {"a ref_aa that is no amino acid", "S2,North,1,dhfr,51,?,N", "dhfr:51",
       "ref_aa '?' is not an amino acid"},
      {"a position that is no number", "S2,North,1,dhfr,51a,N,N", "aa_position",
       "position '51a' is not a whole number above 0"},
      {"another site", "S2,South,1,dhfr,51,N,N", "site", "site 'South' where line 3 gives 'North'"},
      {"another MOI", "S2,North,2,dhfr,51,N,N", "moi", "MOI '2' where line 3 gives '1'"},
      // A row of no sample leaves every sample in.
      {"a blank sample", ",North,1,dhfr,51,N,N", "sample_name", "the sample ID is blank",
       Fields{"S1", "S2", "S3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const LabTable calls = parse_lab_table(
        "sample_name,site,moi,gene_id,aa_position,ref_aa,aa\n"
        "S1,North,1,dhfr,51,N,I\n"
        "S2,North,1,dhfr,59,C,C\n" +
        c.row + "\nS3,North,1,dhfr,51,N,N\n");
    const auto tables = group_tables(calls, kColumns, std::nullopt);
    ASSERT_EQ(tables.size(), 1u);
    ASSERT_EQ(tables[0].refused.size(), 1u);
    const RowFate& fate = tables[0].refused[0];
    EXPECT_EQ(fate.line, 4);
    EXPECT_FALSE(fate.kept);
    EXPECT_EQ(fate.column, c.column);
    EXPECT_NE(fate.reason.find(c.reason), std::string::npos) << fate.reason;
    Fields samples;
    for (const TableRow& row : tables[0].table.rows) samples.push_back(row.fields[0]);
    EXPECT_EQ(samples, c.kept);
  }
}

TEST(AminoAcidCalls, TablesThatCannotBeGroupedAreRefusedWhole) {
  const std::string calls_text =
      "sample_name,gene_id,aa_position,ref_aa,aa\nS1,dhfr,51,N,I\nS1,dhfr,59,C,R\n"
      "S1,dhfr,108,S,N\nS1,dhfr,164,I,L\n";
  const std::string nine_loci_text = calls_text +
                                     "S1,dhps,436,S,A\nS1,dhps,437,A,G\nS1,dhps,540,K,E\n"
                                     "S1,dhps,581,A,G\nS1,dhps,613,A,S\n";
  struct Case {
    const char* what;
    std::string calls;
    std::string groups;  // "" for none
    const char* reason;
  };
  const std::vector<Case> cases{
      {"nine loci and no groups", nine_loci_text, "",
       "group 'loci' holds 9 loci; one analysis holds at most 8"},
      {"nine loci in a group", calls_text,
       "group_id,gene_id,aa_position\ng,dhfr,51\ng,dhfr,59\ng,dhfr,108\ng,dhfr,164\n"
       "g,dhps,436\ng,dhps,437\ng,dhps,540\ng,dhps,581\ng,dhps,613\n",
       "group 'g' holds 9 loci"},
      {"a locus without a mutant in a group of four", calls_text + "S1,dhps,437,A,A\n",
       "group_id,gene_id,aa_position\ng,dhfr,51\ng,dhfr,59\ng,dhfr,108\ng,dhps,437\n",
       "locus dhps:437 of group 'g' has no mutant call in the table"},
      {"a locus twice in a group", calls_text, "group,gene,position\ng,dhfr,51\ng,dhfr,51\n",
       "line 3 of the loci groups: locus dhfr:51 is twice in group 'g'"},
      {"a group position that is no number", calls_text, "group,gene,position\ng,dhfr,5x\n",
       "line 2 of the loci groups: position '5x'"},
      {"a group locus without calls", calls_text, "group,gene,position\ng,crt,76\n",
       "locus crt:76 of group 'g' has no call in the table"},
      {"no ref_aa column", "sample_name,gene_id,aa_position,aa\nS1,dhfr,51,I\n", "",
       "no column of the reference amino acid ('ref_aa')"},
      {"no call column", "sample_name,gene_id,aa_position,ref_aa\nS1,dhfr,51,N\n", "",
       "no column of the amino-acid call ('aa' or 'aa_call' or 'amino_acid')"},
      {"no group column", calls_text, "gene,position\ndhfr,51\n", "no column of the group"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      std::optional<std::vector<LociGroup>> groups;
      if (!c.groups.empty()) groups = read_loci_groups(parse_lab_table(c.groups));
      group_tables(parse_lab_table(c.calls), CallColumns{"sample_name", {}, {}}, groups);
      ADD_FAILURE() << "grouped";
    } catch (const ImportError& e) {
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace qdl
