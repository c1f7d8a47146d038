// Whole realistic lists and their full tables.
#include "parse_support.h"

#include <gtest/gtest.h>

#include <string>

namespace vornel::recognition {
namespace {

using core::Json;
using testing::parse;

// A typed list for a ceremony: numbering, a title and a heading line, one person per line with
// an address and a phone, an exact duplicate, a household word, names waiting for the address
// on the next line, an address going on over two lines, a phone label, a misread province,
// a value for every row, page marker, total and date.
//
// Kept as the rules give them: the phone label after 周平's rows goes into the phone cell of the
// last row only, and waits on to be the phone of 郑十, the names left at the end.
TEST(WholeLists, TypedRegistrationList) {
    const Json fields = core::loads(
        R"json([{"id": "name", "label": "姓名"}, {"id": "addr", "label": "地址"}, {"id": "phone", "label": "电话"}, {"id": "hj", "label": "合家", "isCheckbox": true, "default": "合家"}, {"id": "fh", "label": "法会"}, {"id": "img", "label": "照片", "type": "image"}])json");
    const std::string text =
        "清明超度登记表\n"
        "序号 姓名 地址 电话\n"
        "1. 李四 北京市朝阳区建国路8号 13812345678\n"
        "2. 李 四  北京市朝阳区建国路8号 13812345678\n"
        "3、王五合家 上海市浦东新区世纪大道100号\n"
        "4. 赵六、孙七\n"
        "   广东省广州市天河区天河路385号\n"
        "5. 周平\n"
        "北京市海淀区中关村\n"
        "大街1号\n"
        "电话：13912345678\n"
        "第1页\n"
        "6. 吴九 全家 湖比省武汉市武昌区中山路一二号\n"
        "法会：清明超度\n"
        "7、郑十\n"
        "合计：7人\n"
        "2024年3月5日";
    EXPECT_EQ(parse(text, fields), core::loads(R"json({"columns": [
        {"id": "name", "label": "姓名", "isCheckbox": false},
        {"id": "addr", "label": "地址", "isCheckbox": false},
        {"id": "phone", "label": "电话", "isCheckbox": false},
        {"id": "hj", "label": "合家", "isCheckbox": true},
        {"id": "fh", "label": "法会", "isCheckbox": false}
    ], "rows": [
        {"values": {"name": "李 四", "addr": "北京市朝阳区建国路8号", "phone": "13812345678", "fh": "清明超度"}, "name": "李 四", "address": "北京市朝阳区建国路8号", "phone": "13812345678", "warnings": []},
        {"values": {"name": "王 五", "addr": "上海市浦东新区世纪大道100号", "hj": "合家", "fh": "清明超度"}, "name": "王 五", "address": "上海市浦东新区世纪大道100号", "phone": "", "warnings": []},
        {"values": {"name": "赵 六 孙 七", "addr": "广东省广州市天河区天河路385号", "fh": "清明超度"}, "name": "赵 六 孙 七", "address": "广东省广州市天河区天河路385号", "phone": "", "warnings": []},
        {"values": {"name": "周 平", "addr": "北京市海淀区中关村大街1号", "phone": "13912345678", "fh": "清明超度"}, "name": "周 平", "address": "北京市海淀区中关村大街1号", "phone": "", "warnings": []},
        {"values": {"name": "吴 九", "addr": "湖北省武汉市武昌区中山路一二号", "hj": "合家", "fh": "清明超度"}, "name": "吴 九", "address": "湖北省武汉市武昌区中山路一二号", "phone": "", "warnings": ["门牌号可能识别不清"]},
        {"values": {"name": "郑 十", "phone": "13912345678", "fh": "清明超度"}, "name": "郑 十", "address": "", "phone": "13912345678", "warnings": []}
    ], "count": 6, "ignored": ["序号 姓名 地址 电话", "第1页", "合计：7人", "2024年3月5日"], "quality": 88})json"));
}

// Recognised blocks laid out with tabs: a heading row shielded as a label line and then
// skipped, a phone column, an address going on in the next line, a household word and a
// repeated line set aside by the clean-up with the noise.
TEST(WholeLists, TabSeparatedRecognisedList) {
    const Json fields = core::loads(
        R"json([{"id": "name", "label": "姓名"}, {"id": "addr", "label": "地址"}, {"id": "phone", "label": "电话"}, {"id": "hj", "label": "合家", "isCheckbox": true, "default": "合家"}, {"id": "fh", "label": "法会"}, {"id": "img", "label": "照片", "type": "image"}])json");
    const std::string text =
        "姓名\t地址\t电话\n"
        "张三\t河南省郑州市金水区花园路12号\t13700001111\n"
        "李 四\t江苏省南京市鼓楼区\n"
        "虎踞路88号\n"
        "王五合家\t浙江省杭州市西湖区文三路5号\n"
        "王五合家\t浙江省杭州市西湖区文三路5号\n"
        "…\n"
        "——";
    EXPECT_EQ(parse(text, fields), core::loads(R"json({"columns": [
        {"id": "name", "label": "姓名", "isCheckbox": false},
        {"id": "addr", "label": "地址", "isCheckbox": false},
        {"id": "phone", "label": "电话", "isCheckbox": false},
        {"id": "hj", "label": "合家", "isCheckbox": true},
        {"id": "fh", "label": "法会", "isCheckbox": false}
    ], "rows": [
        {"values": {"name": "张 三", "addr": "河南省郑州市金水区花园路12号", "phone": "13700001111"}, "name": "张 三", "address": "河南省郑州市金水区花园路12号", "phone": "13700001111", "warnings": []},
        {"values": {"name": "李 四", "addr": "江苏省南京市鼓楼区虎踞路88号"}, "name": "李 四", "address": "江苏省南京市鼓楼区虎踞路88号", "phone": "", "warnings": []},
        {"values": {"name": "王 五", "addr": "浙江省杭州市西湖区文三路5号", "hj": "合家"}, "name": "王 五", "address": "浙江省杭州市西湖区文三路5号", "phone": "", "warnings": []}
    ], "count": 3, "ignored": ["王五合家 浙江省杭州市西湖区文三路5号", "…", "——"], "quality": 76})json"));
}

// Entries of a printed form, field by field: the template's own labels (their lines bypass the
// repair of the clean-up, so the spaced phone number stays as written), several names in one
// label, a toggle alone on its line (blanked, so it ticks nothing), a remark for every row,
// and keywords that are not template labels (阳上人, 家庭住址) with the repair of 1O1.
TEST(WholeLists, LabelledFormEntries) {
    const Json fields = core::loads(
        R"json([{"id": "who", "label": "祈福人"}, {"id": "addr", "label": "地址"}, {"id": "tel", "label": "联系电话"}, {"id": "note", "label": "备注"}, {"id": "cd", "label": "超度", "isCheckbox": true}, {"id": "title", "label": "牌位", "editable": false}])json");
    const std::string text =
        "祈福人：陈明\n"
        "地址：四川省成都市武侯区人民南路4段1号\n"
        "联系电话：135 1234 5678\n"
        "祈福人：刘芳、刘强\n"
        "住址：湖北省武汉市洪山区珞喻路1037号\n"
        "超度\n"
        "备注：素食\n"
        "阳上人 王建国\n"
        "家庭住址：广东省深圳市南山区科技园路1O1号";
    EXPECT_EQ(parse(text, fields), core::loads(R"json({"columns": [
        {"id": "who", "label": "祈福人", "isCheckbox": false},
        {"id": "addr", "label": "地址", "isCheckbox": false},
        {"id": "tel", "label": "联系电话", "isCheckbox": false},
        {"id": "note", "label": "备注", "isCheckbox": false},
        {"id": "cd", "label": "超度", "isCheckbox": true}
    ], "rows": [
        {"values": {"who": "陈 明", "addr": "四川省成都市武侯区人民南路4段1号", "tel": "135 1234 5678", "note": "素食"}, "name": "陈 明", "address": "四川省成都市武侯区人民南路4段1号", "phone": "", "warnings": []},
        {"values": {"who": "刘 芳 刘 强", "addr": "湖北省武汉市洪山区珞喻路1037号", "note": "素食"}, "name": "刘 芳 刘 强", "address": "湖北省武汉市洪山区珞喻路1037号", "phone": "", "warnings": []},
        {"values": {"who": "王建国", "addr": "广东省深圳市南山区科技园路101号", "note": "素食"}, "name": "王建国", "address": "广东省深圳市南山区科技园路101号", "phone": "", "warnings": []}
    ], "count": 3, "ignored": [], "quality": 73})json"));
}

// A photographed handwritten list as recognised text, with the rules' odd results kept:
// the house number 168 alone on its line is taken for list numbering and only 号 joins the
// address; a second reading of 赵敏 with a shorter address is a row of its own because its
// 阖家 box differs; the misread province 黑龙红 on the line after two waiting names splits as
// the name 黑龙 and the address 红省…, closing the waiting names without an address, and the
// continuation after it keeps its misread 子; a name followed by a phone alone is no row.
TEST(WholeLists, HandwrittenOcrList) {
    const Json fields = core::loads(
        R"json([{"id": "n", "label": "阳上"}, {"id": "a", "label": "住址"}, {"id": "t", "label": "手机"}, {"id": "h", "label": "阖家", "isCheckbox": true, "default": "合家"}])json");
    const std::string text =
        "第 2 页\n"
        "一、张伟合家 江西省南昌市东湖区八一大道\n"
        "        168号\n"
        "赵敏 阖家 吉林省长春市朝阳区人民大街2号\n"
        "赵敏 吉林省长春市朝阳区人民大街\n"
        "钱 多、孙 少\n"
        "黑龙红省哈尔滨市道里区\n"
        "中央大街子12号\n"
        "2. 刘洋 13600001234\n"
        "共2页";
    EXPECT_EQ(parse(text, fields), core::loads(R"json({"columns": [
        {"id": "n", "label": "阳上", "isCheckbox": false},
        {"id": "a", "label": "住址", "isCheckbox": false},
        {"id": "t", "label": "手机", "isCheckbox": false},
        {"id": "h", "label": "阖家", "isCheckbox": true}
    ], "rows": [
        {"values": {"n": "张 伟", "a": "江西省南昌市东湖区八一大道号", "h": "合家"}, "name": "张 伟", "address": "江西省南昌市东湖区八一大道号", "phone": "", "warnings": []},
        {"values": {"n": "赵 敏", "a": "吉林省长春市朝阳区人民大街2号", "h": "合家"}, "name": "赵 敏", "address": "吉林省长春市朝阳区人民大街2号", "phone": "", "warnings": []},
        {"values": {"n": "赵 敏", "a": "吉林省长春市朝阳区人民大街"}, "name": "赵 敏", "address": "吉林省长春市朝阳区人民大街", "phone": "", "warnings": []},
        {"values": {"n": "钱 多 孙 少"}, "name": "钱 多 孙 少", "address": "", "phone": "", "warnings": []},
        {"values": {"n": "黑 龙", "a": "红省哈尔滨市道里区中央大街子12号"}, "name": "黑 龙", "address": "红省哈尔滨市道里区中央大街子12号", "phone": "", "warnings": []}
    ], "count": 5, "ignored": ["第 2 页", "共2页"], "quality": 81})json"));
}

}  // namespace
}  // namespace vornel::recognition
