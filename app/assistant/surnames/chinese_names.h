// The surname table: the characters that may begin a Chinese personal name.
//
// The name splitters decide with it where one name ends and the next begins in a run of
// names, and whether a character such as 和 is a connector or the start of a name. Only single
// characters are ever tested, so the set holds code points.
#pragma once

#include <string_view>
#include <unordered_set>

namespace vornel::assistant {

// The traditional list of family names (百家姓) in its traditional order, compound surnames
// written out (万俟, 司马, 上官, 欧阳 ...): 490 characters, no separators.
inline constexpr std::string_view SURNAME_TEXT =
    "赵钱孙李周吴郑王冯陈褚卫蒋沈韩杨朱秦尤许何吕施张孔曹严华金魏陶姜戚谢邹喻柏水窦章云苏潘葛奚范彭"
    "郎鲁韦昌马苗凤花方俞任袁柳鲍史唐费廉岑薛雷贺倪汤滕殷罗毕郝邬安常乐于时傅皮卞齐康伍余元卜顾孟平"
    "黄和穆萧尹姚邵汪祁毛禹狄米贝明臧计伏成戴谈宋茅庞熊纪舒屈项祝董梁杜阮蓝闵席季麻强贾路娄危江童颜"
    "郭梅盛林刁钟徐邱骆高夏蔡田樊胡凌霍虞万支柯管卢莫经房裘缪干解应宗丁宣邓郁单杭洪包诸左石崔吉龚程"
    "邢裴陆荣翁荀羊惠甄曲封芮储靳段富巫乌焦巴弓牧山谷车侯全班秋仲伊宫宁仇甘厉祖武符刘景詹龙叶黎白怀"
    "蒲鄂索咸赖卓蔺屠蒙池乔翟谭贡劳姬申扶冉雍桑桂濮牛寿通边燕冀浦尚农温庄晏柴瞿阎慕连茹艾鱼容向古易"
    "慎戈廖庾终居衡步都耿满弘匡国文寇广禄东欧沃利蔚越师巩聂晁勾融冷辛那简饶曾沙鞠丰巢关相查后荆红游"
    "竺权盖益桓万俟司马上官欧阳夏侯诸葛闻人东方赫连皇甫尉迟公羊澹台公冶宗政濮阳淳于单于太叔申屠公孙"
    "仲孙轩辕令狐钟离宇文长孙慕容鲜于闾丘司徒司空丌官司寇仉督子车颛孙端木巫马公西漆雕乐正壤驷公良拓"
    "跋夹谷宰父谷梁晋楚闫法汝鄢涂钦段干百里东郭南门呼延归海羊舌微生岳帅缑亢况后有琴梁丘左丘东门西门"
    "商牟佘佴伯赏南宫墨哈谯笪年爱阳佟第五言福";

// The distinct characters of SURNAME_TEXT (428 of them). Both characters of a compound
// surname are members on their own. Built once, before main; read-only afterwards.
extern const std::unordered_set<char32_t> SURNAMES;

// Whether text is non-empty and its first character is in SURNAMES.
bool is_surname(std::string_view text);

}  // namespace vornel::assistant
