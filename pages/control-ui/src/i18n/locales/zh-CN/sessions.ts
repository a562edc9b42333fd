import type { TranslationOf } from '../../translate';
import type { sessions as english } from '../en/sessions';

export const sessions = {
  filters: {
    activeMinutes: '活动时间（分钟内）',
    anyTime: '不限',
    limit: '数量上限',
    includeGlobal: '包含全局会话',
    includeUnknown: '包含未知会话',
  },
  search: '搜索会话',
  selectPage: '选择本页',
  deleteSelected: '删除所选（{count}）',
  total: {
    one: '{count} 个会话',
    other: '{count} 个会话',
  },
  loadingList: '正在加载会话…',
  empty: '暂无会话。',
  columns: {
    select: '选择 {key}',
    key: '键',
    label: '标签',
    kind: '类型',
    updated: '更新时间',
    tokens: 'Token',
    model: '模型',
    thinking: '思考',
    verbose: '详细程度',
    fast: '快速',
  },
  modelDefault: '默认',
  modelDraftDropped: '为 {keys} 输入的模型未保存：该会话已不在列表中。',
  inherit: '继承',
  fastOn: '开',
  fastOff: '关',
  openChat: '聊天',
  checkpointCount: '检查点（{count}）',
  checkpoints: {
    title: '压缩检查点：',
    loading: '正在加载检查点…',
    empty: '没有压缩检查点。',
    branch: '分支',
    restore: '恢复',
  },
  confirm: {
    deleteTitle: '删除会话',
    delete: '删除',
    branchTitle: '从检查点创建分支',
    restoreTitle: '恢复检查点',
  },
} satisfies TranslationOf<typeof english>;
