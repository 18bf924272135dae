#include "formulet/tree.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

namespace formulet {

Node::~Node() {
  if (children_.empty()) return;
  // Unlink the subtree into a work list instead of recursing, so that no tree
  // is too deep to destroy.
  std::vector<Node> pending = std::move(children_);
  while (!pending.empty()) {
    Node node = std::move(pending.back());
    pending.pop_back();
    for (Node& child : node.children_) pending.push_back(std::move(child));
    node.children_.clear();
  }
}

std::string Node::to_string() const {
  // Written without recursion, like everything else that walks a tree: the
  // text of each node is its name, then its children's texts in brackets.
  struct Step {
    const Node* node;
    std::size_t next_child;
  };
  std::string out;
  std::vector<Step> open{{this, 0}};
  while (!open.empty()) {
    Step& step = open.back();
    const Node& node = *step.node;
    if (step.next_child == 0) {
      out += operator_name(node.operator_.kind);
      if (node.operator_.kind == OperatorKind::Const) {
        out += ' ' + node.operator_.value.to_debug_string();
      } else if (!node.operator_.identifier.empty()) {
        out += ' ' + node.operator_.identifier;
      }
      if (!node.children_.empty()) out += '[';
    }
    if (step.next_child < node.children_.size()) {
      if (step.next_child > 0) out += ", ";
      const Node* child = &node.children_[step.next_child++];
      open.push_back({child, 0});
      continue;
    }
    if (!node.children_.empty()) out += ']';
    open.pop_back();
  }
  return out;
}

namespace {

Node make_node(OperatorKind kind) { return Node(Operator{kind, {}, {}}); }

bool ends_value(TokenKind kind) {
  switch (kind) {
    case TokenKind::RightParen:
    case TokenKind::Identifier:
    case TokenKind::Float:
    case TokenKind::Int:
    case TokenKind::Boolean:
    case TokenKind::String: return true;
    default: return false;
  }
}

bool is_assignment_token(TokenKind kind) { return kind >= TokenKind::Assign && kind <= TokenKind::OrAssign; }

OperatorKind operator_for(TokenKind kind) {
  switch (kind) {
    case TokenKind::Plus: return OperatorKind::Add;
    case TokenKind::Star: return OperatorKind::Mul;
    case TokenKind::Slash: return OperatorKind::Div;
    case TokenKind::Percent: return OperatorKind::Mod;
    case TokenKind::Hat: return OperatorKind::Exp;
    case TokenKind::Eq: return OperatorKind::Eq;
    case TokenKind::Neq: return OperatorKind::Neq;
    case TokenKind::Gt: return OperatorKind::Gt;
    case TokenKind::Lt: return OperatorKind::Lt;
    case TokenKind::Geq: return OperatorKind::Geq;
    case TokenKind::Leq: return OperatorKind::Leq;
    case TokenKind::And: return OperatorKind::And;
    case TokenKind::Or: return OperatorKind::Or;
    case TokenKind::Not: return OperatorKind::Not;
    case TokenKind::Assign: return OperatorKind::Assign;
    case TokenKind::PlusAssign: return OperatorKind::AddAssign;
    case TokenKind::MinusAssign: return OperatorKind::SubAssign;
    case TokenKind::StarAssign: return OperatorKind::MulAssign;
    case TokenKind::SlashAssign: return OperatorKind::DivAssign;
    case TokenKind::PercentAssign: return OperatorKind::ModAssign;
    case TokenKind::HatAssign: return OperatorKind::ExpAssign;
    case TokenKind::AndAssign: return OperatorKind::AndAssign;
    case TokenKind::OrAssign: return OperatorKind::OrAssign;
    case TokenKind::Comma: return OperatorKind::Tuple;
    case TokenKind::Semicolon: return OperatorKind::Chain;
    default: return OperatorKind::RootNode;
  }
}

bool has_room(const Node& node) {
  const auto max = max_operands(node.op().kind);
  return !max || node.children().size() < *max;
}

}  // namespace

class TreeBuilder {
public:
  Result<Node> build(std::vector<Token> tokens) {
    stack_.push_back({make_node(OperatorKind::RootNode), 0, {}});
    bool previous_ends_value = false;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
      Token& token = tokens[i];
      const Token* next = i + 1 < tokens.size() ? &tokens[i + 1] : nullptr;
      auto inserted = take(token, next, previous_ends_value);
      if (!inserted) return std::unexpected(std::move(inserted).error());
      previous_ends_value = ends_value(token.kind);
    }
    auto collapsed = collapse_sequences();
    if (!collapsed) return std::unexpected(std::move(collapsed).error());
    if (stack_.size() > 1) return std::unexpected(error::UnmatchedOpeningParenthesis{});
    Node root = std::move(stack_.back().node);
    stack_.pop_back();
    return root;
  }

private:
  // A node that the last insertion into an entry passed on its way down
  // from the entry's insertion target (the path excludes the target).
  struct Passed {
    Node* node;
    // The kind of its parent: nothing but the kind is kept, for the target
    // itself moves with the root stack.
    OperatorKind parent;
    std::size_t level;  // the nesting level of the node itself
    int highest;        // the highest precedence on the path down to it
  };

  // One entry of the root stack: a RootNode or a sequence, the nesting level
  // of what goes into it (of a sequence's elements' contents), and the path
  // of its last insertion. A walk resumes down that path as far as the node
  // it inserts would pass too, so that a long run of prefix operators is
  // walked once, not once per token. The nodes on the path stay in place:
  // they are full, so only an insertion above them changes them, and that
  // cuts the path there; a new insertion target clears it.
  struct Open {
    Node node;
    std::size_t level;
    std::vector<Passed> path;
  };

  // Where a walk starts: a node, its parent's kind (none for the insertion
  // target), its own nesting level and the highest precedence passed to reach it.
  struct Position {
    Node* x;
    std::optional<OperatorKind> parent;
    std::size_t level;
    int highest;
  };

  // The deepest node of the last walk that a node of `kind` would pass down
  // to as well: a prefix operator passes every full node, any other node
  // those that bind less tightly than itself. The path is cut below it.
  Position resume(OperatorKind kind) {
    Open& top = stack_.back();
    std::vector<Passed>& path = top.path;
    std::size_t keep = path.size();
    if (!is_prefix(kind)) {
      const int binding = precedence(kind);
      keep = static_cast<std::size_t>(
          std::ranges::partition_point(path, [binding](const Passed& step) { return step.highest < binding; }) -
          path.begin());
    }
    path.resize(keep);
    if (keep == 0) return {&insertion_target(), std::nullopt, top.level, std::numeric_limits<int>::min()};
    const Passed& step = path.back();
    return {step.node, step.parent, step.level, step.highest};
  }

  static bool is_prefix(OperatorKind kind) {
    return kind == OperatorKind::Neg || kind == OperatorKind::Not || kind == OperatorKind::FunctionIdentifier;
  }

  // The index of the next child of `x`: a new one while it has room, else its last.
  static std::size_t next_index(const Node& x) {
    return has_room(x) ? x.children_.size() : x.children_.size() - 1;
  }

  static std::unexpected<EvalError> too_deep() {
    return std::unexpected(EvalError(error::CustomMessage{"the formula nests deeper than " +
                                                          std::to_string(kMaxNesting) + " levels"}));
  }

  // Whether the child at `index` of `node` (itself a child of a `parent`
  // node, or the tree's root or a sequence element) lies one nesting level
  // deeper than `node`: the operand of a prefix operator or a call, the right
  // side of an assignment, and the content of a parenthesised group. A group
  // that is a call's argument is counted with the call; a sequence's
  // elements and the root are no groups.
  static bool nests(const Node& node, std::optional<OperatorKind> parent, std::size_t index) {
    switch (node.op().kind) {
      case OperatorKind::Neg:
      case OperatorKind::Not:
      case OperatorKind::FunctionIdentifier: return true;
      case OperatorKind::Assign: return index == 1;
      case OperatorKind::RootNode:
        return parent && !is_sequence(*parent) && *parent != OperatorKind::FunctionIdentifier;
      default: return false;
    }
  }

  // Where nodes go in the top entry: the entry itself, or its last element.
  Node& insertion_target() {
    Node& root = stack_.back().node;
    return is_sequence(root.op().kind) ? root.children_.back() : root;
  }

  // The nesting level of the content of a group opened now. The group will
  // go where insertion by precedence puts a RootNode: at the end of the
  // right-hand path, into the first node there with room for it.
  std::size_t open_group_level() {
    Position at = resume(OperatorKind::RootNode);
    while (!has_room(*at.x)) {
      Node& last = at.x->children_.back();
      // A group after a leaf or another group is refused when it closes.
      if (is_leaf(last.op().kind) || last.op().kind == OperatorKind::RootNode) break;
      at = {&last, at.x->op().kind, at.level + (nests(*at.x, at.parent, next_index(*at.x)) ? 1 : 0), at.highest};
    }
    const std::size_t level = at.level + (nests(*at.x, at.parent, next_index(*at.x)) ? 1 : 0);
    const OperatorKind holder = at.x->op().kind;
    return level + (holder == OperatorKind::FunctionIdentifier || is_sequence(holder) ? 0 : 1);
  }

  Result<void> take(Token& token, const Token* next, bool previous_ends_value) {
    switch (token.kind) {
      case TokenKind::LeftParen: {
        const std::size_t level = open_group_level();
        if (level > kMaxNesting) return too_deep();
        stack_.push_back({make_node(OperatorKind::RootNode), level, {}});
        return {};
      }
      case TokenKind::RightParen: {
        if (stack_.size() < 2) return std::unexpected(error::UnmatchedClosingParenthesis{});
        auto collapsed = collapse_sequences();
        if (!collapsed) return std::unexpected(std::move(collapsed).error());
        Node group = std::move(stack_.back().node);
        stack_.pop_back();
        return insert(std::move(group));
      }
      case TokenKind::Minus:
        return insert(make_node(previous_ends_value ? OperatorKind::Sub : OperatorKind::Neg));
      case TokenKind::Identifier: {
        OperatorKind kind = OperatorKind::VariableIdentifierRead;
        if (next != nullptr && is_assignment_token(next->kind)) {
          kind = OperatorKind::VariableIdentifierWrite;
        } else if (next != nullptr && (next->kind == TokenKind::LeftParen || next->kind == TokenKind::Identifier ||
                                       next->kind == TokenKind::Float || next->kind == TokenKind::Int ||
                                       next->kind == TokenKind::Boolean || next->kind == TokenKind::String)) {
          kind = OperatorKind::FunctionIdentifier;
        }
        return insert(Node(Operator{kind, {}, std::move(token.identifier)}));
      }
      case TokenKind::Float:
      case TokenKind::Int:
      case TokenKind::Boolean:
      case TokenKind::String:
        return insert(Node(Operator{OperatorKind::Const, std::move(token.value), {}}));
      default: return insert(make_node(operator_for(token.kind)));
    }
  }

  Result<void> insert(Node node) {
    if (stack_.empty()) return std::unexpected(error::UnmatchedClosingParenthesis{});
    const OperatorKind kind = node.op().kind;
    Open& top = stack_.back();
    Node& root = top.node;
    const std::size_t level = top.level;
    const OperatorKind root_kind = root.op().kind;
    if (!is_sequence(kind)) return insert_by_precedence(std::move(node));
    // A sequence starts, grows or ends at the level it stands on; each of
    // these gives the entry a new insertion target.
    top.path.clear();
    if (root_kind == kind) {
      root.children_.push_back(make_node(OperatorKind::RootNode));
    } else if (root_kind == OperatorKind::RootNode) {
      node.children_.push_back(std::move(root));
      node.children_.push_back(make_node(OperatorKind::RootNode));
      top.node = make_node(OperatorKind::RootNode);
      stack_.push_back({std::move(node), level, {}});
    } else if (root_kind == OperatorKind::Chain) {
      // A tuple inside a chain: the chain's current element becomes the tuple's first.
      Node element = std::move(root.children_.back());
      root.children_.pop_back();
      node.children_.push_back(std::move(element));
      node.children_.push_back(make_node(OperatorKind::RootNode));
      stack_.push_back({std::move(node), level, {}});
    } else {
      end_tuple_with_chain(std::move(node));
    }
    return {};
  }

  // A ";" after a "," at the same level. The chain binds less tightly than
  // the tuple, so the whole tuple becomes one element of the chain, just as
  // "(1, 2); 3" reads: "1, 2; 3" gives 3, and "1; 2, 3; 4" chains 1, the
  // tuple (2, 3) and 4.
  void end_tuple_with_chain(Node chain) {
    Open tuple = std::move(stack_.back());
    stack_.pop_back();
    // Below a tuple lies either the chain it was started in, or the empty
    // element placeholder that was pushed when the tuple was made.
    if (!stack_.empty() && stack_.back().node.op().kind == OperatorKind::Chain) {
      stack_.back().node.children_.push_back(std::move(tuple.node));
      stack_.back().node.children_.push_back(make_node(OperatorKind::RootNode));
      stack_.back().path.clear();
      return;
    }
    chain.children_.push_back(std::move(tuple.node));
    chain.children_.push_back(make_node(OperatorKind::RootNode));
    stack_.push_back({std::move(chain), tuple.level, {}});
  }

  // Inserts `node` into the top entry by precedence, walking down its
  // right-hand path from where the last walk lets it resume.
  Result<void> insert_by_precedence(Node node) {
    const OperatorKind n = node.op().kind;
    Position at = resume(n);
    std::vector<Passed>& path = stack_.back().path;
    if (is_leaf(at.x->op().kind)) return std::unexpected(error::AppendToLeafNode{});
    while (true) {
      Node& x = *at.x;
      // The nesting level of x's next child.
      const std::size_t level = at.level + (nests(x, at.parent, next_index(x)) ? 1 : 0);
      if (has_room(x)) {
        if (level > kMaxNesting) return too_deep();
        x.children_.push_back(std::move(node));
        return {};
      }
      Node& last = x.children_.back();
      const OperatorKind l = last.op().kind;
      const bool descend =
          precedence(l) < precedence(n) || is_prefix(n) ||
          (precedence(l) == precedence(n) && ((l == OperatorKind::Assign && n == OperatorKind::Assign) ||
                                              (l == OperatorKind::FunctionIdentifier &&
                                               n == OperatorKind::FunctionIdentifier)));
      if (descend) {
        if (is_leaf(l)) return std::unexpected(error::AppendToLeafNode{});
        // Each step down into open nesting is a level deeper; steps through
        // the operators of one level are bounded by their precedences.
        if (level > kMaxNesting) return too_deep();
        at = {&last, x.op().kind, level, std::max(at.highest, precedence(l))};
        path.push_back({at.x, x.op().kind, at.level, at.highest});
        continue;
      }
      if (is_leaf(n)) return std::unexpected(error::AppendToLeafNode{});
      if (n == OperatorKind::RootNode &&
          (x.op().kind == OperatorKind::RootNode || !node.children_.empty() || l == OperatorKind::RootNode)) {
        return std::unexpected(error::ParenthesisWithoutOperator{});
      }
      // The node takes the last child over as its first operand, which then
      // lies a level deeper only when the node is a group (of a leaf).
      if (level > kMaxNesting || (nests(node, x.op().kind, 0) && level + 1 > kMaxNesting)) return too_deep();
      Node taken = std::move(last);
      last = std::move(node);
      last.children_.push_back(std::move(taken));
      return {};
    }
  }

  Result<void> collapse_sequences() {
    if (stack_.empty()) return std::unexpected(error::UnmatchedClosingParenthesis{});
    while (true) {
      Node& current = stack_.back().node;
      if (current.op().kind == OperatorKind::RootNode) {
        if (current.children_.size() > 1) return std::unexpected(error::ParenthesisWithoutOperator{});
        return {};
      }
      if (stack_.size() < 2) return std::unexpected(error::UnmatchedClosingParenthesis{});
      Node sequence = std::move(current);
      stack_.pop_back();
      stack_.back().node.children_.push_back(std::move(sequence));
      stack_.back().path.clear();
    }
  }

  std::vector<Open> stack_;
};

Result<Node> build_tree(std::vector<Token> tokens) { return TreeBuilder().build(std::move(tokens)); }

}  // namespace formulet
